#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/color.h"
#include "ui/kit/font.h"
#include "ui/kit/geometry.h"
#include "ui/kit/text_measurer.h"
#include "ui/kit/text_style.h"

namespace tovira::kit {

// One stretch of a text with its own look; unset fields take the text's.
struct TextRun {
    std::string text = {};
    std::optional<Font> font = std::nullopt;
    std::optional<Font::Weight> weight = std::nullopt;
    std::optional<Color> color = std::nullopt;
    // Struck through, in this colour (or the run's colour when none).
    bool strikethrough = false;
    std::optional<Color> strikethroughColor = std::nullopt;
    // An inline symbol instead of text.
    std::optional<std::string> symbol = std::nullopt;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// A piece of one line drawn in one look.
struct TextPiece {
    std::size_t run = 0;
    std::string text = {};  // empty for a symbol
    Font font = Font::body();
    double x = 0;      // from the line's leading edge
    double width = 0;
    bool isSymbol = false;
    // The stretch of the shown text (`TextLayout::text`, in bytes) the piece
    // stands for. Its `text` is exactly that stretch unless `spans` says
    // otherwise: an ellipsis stands for what it leaves out, and a space set
    // where wrapped lines were joined for the line breaks it replaces.
    std::size_t start = 0;
    std::size_t end = 0;
    struct Span {
        std::size_t textStart = 0;  // in the piece's `text`
        std::size_t textEnd = 0;
        std::size_t start = 0;  // in the shown text
        std::size_t end = 0;
        // The span's text is the shown text's stretch, character for character.
        bool isShown = true;
    };
    std::vector<Span> spans = {};
};

struct TextLine {
    std::vector<TextPiece> pieces = {};
    double width = 0;     // without trailing white space
    double top = 0;       // from the top of the text
    double baseline = 0;  // from the top of the text
    double height = 0;
    // The stretch of the shown text on the line, without the line break
    // that ends it and the spaces a wrap leaves out.
    std::size_t start = 0;
    std::size_t end = 0;
};

struct TextLayout {
    std::vector<TextLine> lines = {};
    Size size = {};
    // The first line's baseline from the top; 0 for an empty text.
    double firstBaseline = 0;
    bool truncated = false;
    // The text as shown: the runs' texts joined (upper-cased where the style
    // says so; a symbol adds nothing), lines cut off or shortened included.
    std::shared_ptr<const std::string> text = {};
};

// Where a line set in a text `width` wide starts, from the text's leading edge.
double lineOffset(const TextLine& line, TextAlignment alignment, double width);

// Where each character (grapheme cluster) of `text` ends, in bytes.
std::vector<std::size_t> characterEnds(std::string_view text);

// Fingerprints of what a layout depends on, for caching laid-out texts.
std::uint64_t fingerprint(const std::vector<TextRun>& runs);
std::uint64_t fingerprint(const TextStyle& style);

// A text's words, spaces and line breaks, measured once for its style and
// measurer, from which it is set in lines at any width without measuring
// its words again. The measurer must outlive it.
struct PreparedText;

std::shared_ptr<const PreparedText> prepareText(const std::vector<TextRun>& runs, const TextStyle& style,
                                                const TextMeasurer& measurer);

// Sets a prepared text in lines as `layoutText` below does.
TextLayout layoutText(const PreparedText& text, std::optional<double> maxWidth, std::optional<int> maxLines);

// Sets `runs` in lines: breaking at white space (and inside words too long for
// a line), at most `maxLines` lines (also bounded by the style's line limit),
// cutting the last shown line with "…" when the text does not fit. Without a
// width the text keeps its lines as written.
TextLayout layoutText(const std::vector<TextRun>& runs, const TextStyle& style, std::optional<double> maxWidth,
                      std::optional<int> maxLines, const TextMeasurer& measurer);

}  // namespace tovira::kit
