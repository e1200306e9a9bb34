#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/geometry.h"
#include "ui/kit/input_event.h"
#include "ui/kit/text_layout.h"
#include "ui/kit/text_measurer.h"
#include "ui/kit/text_style.h"

namespace tovira::kit {

// A stretch of a text as shown (`TextLayout::text`), in bytes from `start`
// up to `end`, both at character boundaries.
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool isEmpty() const { return end <= start; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// What a double click selects: the word around the character at `offset`,
// else the run of white space or the mark of punctuation there.
TextRange wordRange(std::string_view text, std::size_t offset);
// What a triple click selects: the text between the line breaks around
// `offset`, without them.
TextRange paragraphRange(std::string_view text, std::size_t offset);
// The character boundary before or after `offset`; `offset` itself at the
// start or the end.
std::size_t previousCharacter(std::string_view text, std::size_t offset);
std::size_t nextCharacter(std::string_view text, std::size_t offset);

// A laid-out text as pointing and selecting meet it: where each character
// stands on its lines, at the text's alignment inside its width. Points are
// in the text's own coordinates (the top leading corner of its frame).
class SelectableText {
public:
    SelectableText(std::shared_ptr<const TextLayout> layout, const TextStyle& style, double width,
                   const TextMeasurer& measurer);

    const std::string& text() const;

    struct Hit {
        // The character boundary nearest the point, where a drag puts the
        // selection's end.
        std::size_t caret = 0;
        // The start of the character the point lies on (or the nearest one),
        // which a double click takes the word of.
        std::size_t character = 0;
    };
    // The point's line is the one whose band (half the line spacing above
    // and below included) holds its height, the first or the last beyond them.
    Hit hit(Point point) const;
    // Where the caret at `offset` stands: its x, the top and height of its line.
    Rect caret(std::size_t offset) const;
    // The rects the selection of `range` is drawn in: one a line (more where
    // the line changes direction), each over the line's height, widened by
    // half the line spacing towards the neighbouring lines.
    std::vector<Rect> rects(TextRange range) const;

private:
    // A character (or a symbol, or an ellipsis standing for what it leaves
    // out) as it is drawn on a line: its edges and the stretch of the shown
    // text it stands for.
    struct Cell {
        double left = 0;
        double right = 0;
        std::size_t start = 0;
        std::size_t end = 0;
        bool rightToLeft = false;
    };
    const std::vector<Cell>& cells(std::size_t line) const;
    std::size_t lineAt(double y) const;
    double lineX(std::size_t line) const;

    std::shared_ptr<const TextLayout> layout_;
    TextStyle style_;
    double width_;
    const TextMeasurer* measurer_;
    // Worked out for a line when first asked.
    mutable std::vector<std::optional<std::vector<Cell>>> cells_;
};

// One text of a run as a selection sees it: its identity, where its frame
// stands in the window and its laid-out text.
struct RunText {
    std::uint64_t id = 0;
    Rect frame = {};
    SelectableText text;
};

// What the user has selected: inside one run of texts that reads as one
// block (the texts of one conversation line, of one summary point), from an
// anchor to a focus, each a text of the run and a place in it; the focus
// may come before the anchor. A click leaves a caret (an empty selection)
// from which Shift extends. Texts are named by identity, so a selection
// outlasts its texts' layouts; the run's texts, in reading order, are given
// to every call. Points are in window coordinates.
class TextSelection {
public:
    struct Position {
        std::uint64_t text = 0;
        std::size_t offset = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };

    // The run the selection or caret is in.
    std::optional<std::uint64_t> run() const { return run_; }
    const Position& anchor() const { return anchor_; }
    const Position& focus() const { return focus_; }

    // A press in the run `run` at `point`: one click leaves a caret, two
    // select the word there, three the paragraph; with `extend` (Shift held)
    // the focus moves there and the anchor stays, when the press is in the
    // selection's run.
    void press(std::uint64_t run, const std::vector<RunText>& texts, Point point, int clickCount, bool extend);
    // The pointer moved while pressed: the focus follows it, by the unit the
    // press selected (a double click's drag goes by whole words).
    void drag(const std::vector<RunText>& texts, Point point);
    void selectAll(std::uint64_t run, const std::vector<RunText>& texts);
    // Shift and an arrow: the focus moves by a character or a line, from one
    // text of the run into the next. False when it cannot move.
    bool extend(const std::vector<RunText>& texts, MoveDirection direction);
    void clear();

    // Whether both ends name texts of `texts`.
    bool isIn(const std::vector<RunText>& texts) const;
    // Whether something is selected.
    bool isEmpty() const { return !run_ || anchor_ == focus_; }
    // The stretch selected in `texts[index]`, none when it holds none.
    std::optional<TextRange> rangeIn(const std::vector<RunText>& texts, std::size_t index) const;
    // The first and the last text the selection touches, in `texts`.
    std::optional<std::pair<std::size_t, std::size_t>> span(const std::vector<RunText>& texts) const;
    // The selected text as copied: each text's part, a line break between
    // texts standing one under another, every line break written "\n".
    std::string text(const std::vector<RunText>& texts) const;

private:
    enum class Unit { character, word, paragraph };
    struct Found {
        std::size_t index = 0;
        SelectableText::Hit hit;
    };
    static Found positionAt(const std::vector<RunText>& texts, Point point);
    static std::optional<std::size_t> indexOf(const std::vector<RunText>& texts, std::uint64_t id);
    TextRange unitAround(const RunText& text, std::size_t character) const;

    std::optional<std::uint64_t> run_;
    Position anchor_;
    Position focus_;
    Unit unit_ = Unit::character;
    // The word or paragraph a double or triple click selected, in the
    // anchor's text; a drag keeps it whole.
    TextRange anchorUnit_;
};

}  // namespace tovira::kit
