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
    // Where the characters of `text` are drawn when it is set on one line:
    // for each two neighbouring `offsets` (bytes of `text`, ascending, each
    // at a character boundary) the edges of the stretch between them, from
    // the line's start, without tracking, and whether it is written right
    // to left (then its start stands at its right edge). By default the
    // widths of the text before its ends, left to right.
    struct Extent {
        double left = 0;
        double right = 0;
        bool rightToLeft = false;
    };
    virtual std::vector<Extent> characterExtents(std::string_view text, const Font& font, bool monospacedDigits,
                                                 const std::vector<std::size_t>& offsets) const;
};

// The factor by which an image scale changes a symbol's size.
double imageScaleFactor(ImageScale scale);

}  // namespace tovira::kit
