/*
 * Supplies a measurer's default answers, for one that does not override them: a symbol is a square
 * made from the font's line height, and a character's edges come from the widths of ever longer
 * beginnings of the text.
 */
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

std::vector<TextMeasurer::Extent> TextMeasurer::characterExtents(std::string_view text, const Font& font,
                                                                bool monospacedDigits,
                                                                const std::vector<std::size_t>& offsets) const {
    std::vector<Extent> extents;
    // Two offsets bound one stretch, so fewer give no extents; offsets 0, 1 and 3 give two.
    if (offsets.size() < 2) return extents;
    extents.reserve(offsets.size() - 1);
    double left = offsets.front() == 0 ? 0 : width(text.substr(0, offsets.front()), font, monospacedDigits);
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // Each right edge becomes the next left edge, so neighbouring stretches meet exactly.
        const double right = width(text.substr(0, offsets[i]), font, monospacedDigits);
        extents.push_back({left, right, false});
        left = right;
    }
    return extents;
}

}  // namespace tovira::kit
