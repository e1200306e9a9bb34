#pragma once

#include "ui/kit/text_measurer.h"

namespace tovira::kit {

// A measurer for layout without fonts: every character is `advance` × the
// font size wide, whatever its weight; the ascent is 0.8 and the descent 0.2
// of the size. Symbols are squares of the font size.
class FixedWidthTextMeasurer final : public TextMeasurer {
public:
    explicit FixedWidthTextMeasurer(double advance = 0.5) : advance_(advance) {}

    FontMetrics metrics(const Font& font) const override;
    double width(std::string_view text, const Font& font, bool monospacedDigits) const override;
    Size symbolSize(std::string_view name, const Font& font, ImageScale scale) const override;

private:
    double advance_;
};

}  // namespace tovira::kit
