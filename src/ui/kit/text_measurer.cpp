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

}  // namespace tovira::kit
