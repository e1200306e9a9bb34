#include "ui/kit/text_measurer.h"

namespace tovira::kit {

double imageScaleFactor(ImageScale scale) {
    switch (scale) {
    case ImageScale::small: return 0.8;
    case ImageScale::medium: return 1.0;
    case ImageScale::large: return 1.3;
    }
    return 1.0;
}

Size TextMeasurer::symbolSize(std::string_view, const Font& font, ImageScale scale) const {
    const double side = metrics(font).lineHeight() * imageScaleFactor(scale);
    return {side, side};
}

std::vector<double> TextMeasurer::caretPositions(std::string_view text, const Font& font, bool monospacedDigits,
                                                 const std::vector<std::size_t>& offsets) const {
    std::vector<double> positions;
    positions.reserve(offsets.size());
    for (std::size_t offset : offsets) positions.push_back(offset == 0 ? 0 : width(text.substr(0, offset), font, monospacedDigits));
    return positions;
}

}  // namespace tovira::kit
