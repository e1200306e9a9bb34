/*
 * Measures text by arithmetic alone, from character count and font size, so equal input gives
 * equal layout.
 */
#include "ui/kit/fixed_width_text_measurer.h"

#include <algorithm>

#include "base/text.h"

namespace tovira::kit {

FontMetrics FixedWidthTextMeasurer::metrics(const Font& font) const {
    return {font.size() * 0.8, font.size() * 0.2, 0};
}

double FixedWidthTextMeasurer::width(std::string_view text, const Font& font, bool) const {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // An ASCII byte is one character, so the byte count serves; other text is counted properly.
    // With the default advance, "abcd" at size 13 is 4 × 0.5 × 13 = 26 wide.
    const std::size_t count = ascii ? text.size() : ::tovira::Text::characterCount(text);
    return static_cast<double>(count) * advance_ * font.size();
}

Size FixedWidthTextMeasurer::symbolSize(std::string_view, const Font& font, ImageScale scale) const {
    const double side = font.size() * imageScaleFactor(scale);
    return {side, side};
}

}  // namespace tovira::kit
