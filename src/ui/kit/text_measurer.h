#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/kit/text_style.h"
#include "ui/kit/font.h"
#include "ui/kit/geometry.h"

namespace tovira::kit {

struct FontMetrics {
    double ascent = 0;   // baseline to the top of the tallest glyphs
    double descent = 0;  // baseline to the bottom, positive
    double leading = 0;  // extra space between lines

    double lineHeight() const { return ascent + descent + leading; }
};

// How wide text and symbols are. The application measures with the real
// font's metrics; layout tests use a fixed-width measurer. Line breaking,
// truncation and tracking are the kit's, built on these answers.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;

    virtual FontMetrics metrics(const Font& font) const = 0;
    // The advance of `text` set on one line, without tracking; with
    // monospaced digits every digit has the same advance.
    virtual double width(std::string_view text, const Font& font, bool monospacedDigits) const = 0;
    // The size of a named symbol drawn at the font's size; by default a square
    // of the font's line height, scaled for the image scale.
    virtual Size symbolSize(std::string_view name, const Font& font, ImageScale scale) const;
    // Where the caret stands at each of `offsets` (bytes of `text`, each at
    // a character boundary) when `text` is set on one line, from the line's
    // start, without tracking. A stretch written right to left runs
    // leftwards. By default the width of the text before each offset.
    virtual std::vector<double> caretPositions(std::string_view text, const Font& font, bool monospacedDigits,
                                               const std::vector<std::size_t>& offsets) const;
};

// The factor by which an image scale changes a symbol's size.
double imageScaleFactor(ImageScale scale);

}  // namespace tovira::kit
