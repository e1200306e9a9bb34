/*
 * Turns points into places in laid-out texts and back, and keeps a selection that may reach over
 * several texts. SelectableText builds cells for a line when first needed, and hit, caret and
 * rects all read them. TextSelection finds the text for a window point, shifts the point into that
 * text's coordinates and stores an identity with a byte offset. Code that needs an end's place in
 * the run looks its identity up in the list it is given, and does nothing or reports none when it
 * is gone. A press or selectAll has to set a run before drag or extend has an effect.
 */
#include "ui/kit/text_selection.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace tovira::kit {

namespace {

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// The width a selected line break or blank line is shown with.
double breakWidth(const TextStyle& style) { return style.font.size() * 0.3; }

}  // namespace

TextRange wordRange(std::string_view text, std::size_t offset) {
    if (text.empty()) return {};
    const std::vector<std::size_t> boundaries = ::tovira::Text::wordBoundaries(text);
    // An offset at or past the end is moved onto the last byte, so a click behind the text still
    // takes its last word.
    offset = std::min(offset, text.size() - 1);
    // Finds the first boundary past the offset; the one before it starts the word. With boundaries
    // 0, 5, 6 and 11, offset 7 gives 6 to 11. Stepping back relies on the first boundary not lying
    // past the offset.
    auto next = std::upper_bound(boundaries.begin(), boundaries.end(), offset);
    if (next == boundaries.end()) return {boundaries.back(), text.size()};
    return {*(next - 1), *next};
}

TextRange paragraphRange(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // Both scans stop at a break, so an offset between two breaks gives an empty range: in
    // "ab\n\ncd" offset 3 gives 3 to 3, while offset 2, on the first break, gives 0 to 2.
    std::size_t start = offset;
    while (start > 0 && !isLineBreak(text[start - 1])) --start;
    std::size_t end = offset;
    while (end < text.size() && !isLineBreak(text[end])) ++end;
    return {start, end};
}

std::size_t previousCharacter(std::string_view text, std::size_t offset) {
    std::size_t previous = 0;
    // With ends 1, 3 and 4, offset 3 gives 1. Offset 2, inside a character, also gives 1, that
    // character's start.
    for (std::size_t end : characterEnds(text)) {
        if (end >= offset) break;
        previous = end;
    }
    return previous;
}

std::size_t nextCharacter(std::string_view text, std::size_t offset) {
    for (std::size_t end : characterEnds(text)) {
        if (end > offset) return end;
    }
    return text.size();
}

// The laid-out text.

SelectableText::SelectableText(std::shared_ptr<const TextLayout> layout, const TextStyle& style, double width,
                               const TextMeasurer& measurer)
    : layout_(std::move(layout)), style_(style), width_(width), measurer_(&measurer) {
    // One empty slot a line; without a layout there are none, so the public methods check for a
    // layout before they ask for a line.
    cells_.resize(layout_ ? layout_->lines.size() : 0);
}

const std::string& SelectableText::text() const {
    static const std::string empty;
    return layout_ && layout_->text ? *layout_->text : empty;
}

double SelectableText::lineX(std::size_t index) const {
    return lineOffset(layout_->lines[index], style_.alignment, width_);
}

const std::vector<SelectableText::Cell>& SelectableText::cells(std::size_t index) const {
    // A filled slot is not built again, so hit, caret and rects work on the same cells and the
    // measurer is asked once for each piece of text.
    if (cells_[index]) return *cells_[index];
    std::vector<Cell> out;
    const double base = lineX(index);
    for (const TextPiece& piece : layout_->lines[index].pieces) {
        const double left = base + piece.x;
        if (piece.isSymbol || piece.text.empty()) {
            out.push_back({left, left + piece.width, piece.start, piece.end, false});
            continue;
        }
        const std::vector<TextPiece::Span> whole{{0, piece.text.size(), piece.start, piece.end, true}};
        // Where the piece's cells begin and end in its text, what each
        // stands for in the shown text, and how many characters stand
        // before each boundary (for the tracking).
        std::vector<std::size_t> at{0};
        std::vector<Cell> cells;
        std::vector<double> before{0};
        // Cell i is measured from at[i] to at[i + 1], not from its span's own textStart. The spans
        // must therefore follow one another through the piece's text without gaps, or the edges
        // would belong to the wrong cells.
        for (const TextPiece::Span& span : piece.spans.empty() ? whole : piece.spans) {
            const std::string_view part = std::string_view(piece.text).substr(span.textStart, span.textEnd - span.textStart);
            const std::vector<std::size_t> ends = characterEnds(part);
            if (span.isShown) {
                std::size_t from = 0;
                for (std::size_t end : ends) {
                    at.push_back(span.textStart + end);
                    cells.push_back({0, 0, span.start + from, span.start + end, false});
                    before.push_back(before.back() + 1);
                    from = end;
                }
            } else {
                // The whole span becomes one cell, since its characters have no counterparts in
                // the shown text. The tracking count still grows by the characters drawn: a span
                // of three adds 3.
                at.push_back(span.textEnd);
                cells.push_back({0, 0, span.start, span.end, false});
                before.push_back(before.back() + static_cast<double>(ends.size()));
            }
        }
        const std::vector<TextMeasurer::Extent> extents =
            measurer_->characterExtents(piece.text, piece.font, style_.monospacedDigits, at);
        for (std::size_t i = 0; i < cells.size() && i < extents.size(); ++i) {
            // The extents come without tracking, so it is added here for the characters before
            // each edge. With tracking 2 the third character's left edge moves by 4 and its right
            // edge by 6: the gap after a character belongs to its cell.
            cells[i].left = left + extents[i].left + style_.tracking * before[i];
            cells[i].right = left + extents[i].right + style_.tracking * before[i + 1];
            cells[i].rightToLeft = extents[i].rightToLeft;
            out.push_back(cells[i]);
        }
    }
    cells_[index] = std::move(out);
    return *cells_[index];
}

std::size_t SelectableText::lineAt(double y) const {
    const auto& lines = layout_->lines;
    // The last line is left out of the loop and catches what remains, so there must be at least
    // one line. With a first line of top 0 and height 20 and a spacing of 4, y 21 is on it and y
    // 22 on the next; a negative y also gives the first.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (y < lines[i].top + lines[i].height + style_.lineSpacing / 2) return i;
    }
    return lines.size() - 1;
}

SelectableText::Hit SelectableText::hit(Point point) const {
    if (!layout_ || layout_->lines.empty()) return {};
    const std::size_t index = lineAt(point.y);
    const std::vector<Cell>& cells = this->cells(index);
    // A line without cells, such as a blank one, has just one place to offer.
    if (cells.empty()) return {layout_->lines[index].start, layout_->lines[index].start};
    // The character under the point, else the one nearest it.
    const Cell* nearest = &cells.front();
    double distance = infinity;
    for (const Cell& cell : cells) {
        const double left = std::min(cell.left, cell.right);
        const double right = std::max(cell.left, cell.right);
        const double d = point.x < left ? left - point.x : point.x > right ? point.x - right : 0;
        // Being strictly nearer is required, so on an edge shared by two cells the earlier one
        // wins. With cells 0 to 10 and 10 to 20, x 10 takes the first and, being in its second
        // half, puts the caret at its end.
        if (d < distance) {
            distance = d;
            nearest = &cell;
        }
    }
    // The caret goes before the character from the first half of it in
    // reading order, after it from the second.
    const bool leftHalf = point.x < (nearest->left + nearest->right) / 2;
    const bool before = nearest->rightToLeft ? !leftHalf : leftHalf;
    // For a left-to-right cell from 10 to 20 that stands for bytes 3 to 4, x 14 gives caret 3 and
    // x 15 gives caret 4. The character is 3 both times, so a double click takes the same word
    // from either half.
    return {before ? nearest->start : nearest->end, nearest->start};
}

Rect SelectableText::caret(std::size_t offset) const {
    if (!layout_ || layout_->lines.empty()) return {{0, 0}, {0, style_.font.size()}};
    const auto& lines = layout_->lines;
    std::size_t index = lines.size() - 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (offset <= lines[i].end) {
            index = i;
            break;
        }
    }
    const std::vector<Cell>& cells = this->cells(index);
    // Before the character that starts there, else after the one that ends
    // there, else (inside what an ellipsis leaves out) at the ellipsis.
    const auto at = [&]() -> double {
        // Where two cells meet, both match the offset, so starts are searched before ends. The two
        // edges can lie apart where the direction changes.
        for (const Cell& cell : cells) {
            if (cell.start == offset) return cell.rightToLeft ? cell.right : cell.left;
        }
        for (const Cell& cell : cells) {
            if (cell.end == offset) return cell.rightToLeft ? cell.left : cell.right;
        }
        for (const Cell& cell : cells) {
            if (cell.start < offset && offset < cell.end) return std::min(cell.left, cell.right);
        }
        // No cell touches the offset, as on a blank line, so the caret stands at the line's
        // leading edge.
        return lineX(index);
    };
    return {{at(), lines[index].top}, {0, lines[index].height}};
}

std::vector<Rect> SelectableText::rects(TextRange range) const {
    std::vector<Rect> out;
    if (!layout_ || range.isEmpty()) return out;
    const auto& lines = layout_->lines;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const TextLine& line = lines[index];
        const bool blank = line.start == line.end;
        // A blank line has no bytes to overlap with, so it counts when its position lies in the
        // range, the range's end excluded.
        const bool touched = blank ? range.start <= line.start && line.start < range.end
                                   : line.start < range.end && range.start < line.end;
        const bool runsOn = index + 1 < lines.size() && range.start <= line.end && range.end > line.end;
        if (!touched && !runsOn) continue;
        std::vector<std::pair<double, double>> spans;
        double lineEnd = lineX(index);
        for (const Cell& cell : cells(index)) {
            const double left = std::min(cell.left, cell.right);
            const double right = std::max(cell.left, cell.right);
            lineEnd = std::max(lineEnd, right);
            // A cell is drawn only when the range holds all of it, so an ellipsis shows as
            // selected only with everything it leaves out. Cells that stand for no bytes are not
            // drawn but still move the line's end.
            if (cell.start >= range.start && cell.end <= range.end && cell.start < cell.end) spans.push_back({left, right});
        }
        // A selected line break shows as a blank's width at the line's end.
        if (blank || runsOn) spans.push_back({lineEnd, lineEnd + breakWidth(style_)});
        // Sorting by left edge lets one pass join neighbours, whatever order the cells had. Gaps
        // up to 0.5 are closed: 0 to 10 and 10.3 to 20 become 0 to 20, while 21 to 30 stays apart.
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<double, double>> merged;
        for (const auto& span : spans) {
            if (!merged.empty() && span.first <= merged.back().second + 0.5) {
                merged.back().second = std::max(merged.back().second, span.second);
            } else {
                merged.push_back(span);
            }
        }
        // Lines share the spacing between them half and half; the first gains nothing above and
        // the last nothing below.
        const double top = line.top - (index > 0 ? style_.lineSpacing / 2 : 0);
        const double bottom = line.top + line.height + (index + 1 < lines.size() ? style_.lineSpacing / 2 : 0);
        for (const auto& [left, right] : merged) out.push_back({{left, top}, {right - left, bottom - top}});
    }
    return out;
}

// The selection.

std::optional<std::size_t> TextSelection::indexOf(const std::vector<RunText>& texts, std::uint64_t id) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].id == id) return i;
    }
    return std::nullopt;
}

TextSelection::Found TextSelection::positionAt(const std::vector<RunText>& texts, Point point) {
    // The text whose rows hold the point, the one nearest across if several do.
    std::optional<std::size_t> best;
    double nearest = infinity;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Rect& frame = texts[i].frame;
        // The bottom edge is excluded, so of two frames that meet, only the lower one holds a
        // point on their border.
        if (point.y < frame.minY() || point.y >= frame.maxY()) continue;
        const double distance = point.x < frame.minX() ? frame.minX() - point.x
                                : point.x > frame.maxX() ? point.x - frame.maxX()
                                                         : 0;
        if (distance < nearest) {
            nearest = distance;
            best = i;
        }
    }
    if (best) return {*best, texts[*best].text.hit(point - texts[*best].frame.origin)};
    // Above the run: its start; below a text (between two, or past the
    // last): that text's end.
    if (texts.empty() || point.y < texts.front().frame.minY()) return {0, {0, 0}};
    std::size_t above = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The last text in reading order that ends at or above the point wins; with none, the
        // first text stays.
        if (texts[i].frame.maxY() <= point.y) above = i;
    }
    const std::string& text = texts[above].text.text();
    // The character is the last one's start, so a double click below a text selects its last word.
    return {above, {text.size(), previousCharacter(text, text.size())}};
}

TextRange TextSelection::unitAround(const RunText& text, std::size_t character) const {
    // Anything but a word is treated as a paragraph, so press and drag handle single characters
    // before they call this.
    return unit_ == Unit::word ? wordRange(text.text.text(), character) : paragraphRange(text.text.text(), character);
}

void TextSelection::press(std::uint64_t run, const std::vector<RunText>& texts, Point point, int clickCount,
                          bool extend) {
    if (texts.empty()) return;
    const Found found = positionAt(texts, point);
    const std::uint64_t id = texts[found.index].id;
    // Extending needs both old ends among the texts given. Otherwise the press starts a new
    // selection, as if Shift were not held.
    if (extend && run_ == run && isIn(texts)) {
        focus_ = {id, found.hit.caret};
        unit_ = Unit::character;
        return;
    }
    run_ = run;
    if (clickCount <= 1) {
        unit_ = Unit::character;
        anchor_ = focus_ = {id, found.hit.caret};
        return;
    }
    // The unit has to be set before unitAround reads it. More than three clicks also select the
    // paragraph.
    unit_ = clickCount == 2 ? Unit::word : Unit::paragraph;
    anchorUnit_ = unitAround(texts[found.index], found.hit.character);
    anchor_ = {id, anchorUnit_.start};
    focus_ = {id, anchorUnit_.end};
}

void TextSelection::drag(const std::vector<RunText>& texts, Point point) {
    if (!run_ || texts.empty()) return;
    const Found found = positionAt(texts, point);
    const std::uint64_t id = texts[found.index].id;
    if (unit_ == Unit::character) {
        focus_ = {id, found.hit.caret};
        return;
    }
    const std::optional<std::size_t> anchorIndex = indexOf(texts, anchor_.text);
    // Without the anchor's text it is unknown which side of it the pointer is on, so the selection
    // stays as it was.
    if (!anchorIndex) return;
    const TextRange unit = unitAround(texts[found.index], found.hit.character);
    const bool before = found.index < *anchorIndex || (found.index == *anchorIndex && unit.start < anchorUnit_.start);
    // The anchor changes ends so that its unit stays selected. With the unit 6 to 11, dragging
    // back onto 0 to 5 gives anchor 11 and focus 0; dragging on to 12 to 17 gives anchor 6 and
    // focus 17.
    anchor_.offset = before ? anchorUnit_.end : anchorUnit_.start;
    focus_ = {id, before ? unit.start : unit.end};
}

void TextSelection::selectAll(std::uint64_t run, const std::vector<RunText>& texts) {
    if (texts.empty()) return;
    run_ = run;
    unit_ = Unit::character;
    anchor_ = {texts.front().id, 0};
    focus_ = {texts.back().id, texts.back().text.text().size()};
}

bool TextSelection::extend(const std::vector<RunText>& texts, MoveDirection direction) {
    if (!run_) return false;
    const std::optional<std::size_t> index = indexOf(texts, focus_.text);
    if (!index || !indexOf(texts, anchor_.text)) return false;
    const RunText& here = texts[*index];
    const std::string& text = here.text.text();
    Position moved = focus_;
    switch (direction) {
    case MoveDirection::left:
        if (focus_.offset > 0) {
            moved.offset = previousCharacter(text, focus_.offset);
        } else if (*index > 0) {
            // Stepping into another text is a move of its own: the focus lands on that text's end,
            // not before its last character.
            moved = {texts[*index - 1].id, texts[*index - 1].text.text().size()};
        }
        break;
    case MoveDirection::right:
        if (focus_.offset < text.size()) {
            moved.offset = nextCharacter(text, focus_.offset);
        } else if (*index + 1 < texts.size()) {
            moved = {texts[*index + 1].id, 0};
        }
        break;
    case MoveDirection::up:
    case MoveDirection::down: {
        const bool up = direction == MoveDirection::up;
        const Rect caret = here.text.caret(focus_.offset);
        const double y = up ? caret.minY() - 1 : caret.maxY() + 1;
        // The caret and y are in the text's own coordinates, so y is compared with the frame's
        // height, not its place in the window.
        if (y >= 0 && y < here.frame.height()) {
            moved.offset = here.text.hit({caret.minX(), y}).caret;
        } else if (up ? *index > 0 : *index + 1 < texts.size()) {
            // Into the neighbouring text's nearest line, at the same place across.
            const RunText& next = texts[up ? *index - 1 : *index + 1];
            // The caret's x goes through window coordinates into the neighbour's: frame at 100,
            // caret at 30 and neighbour at 120 give 10. The 0.5 keeps the point just inside the
            // neighbour's near edge.
            const Point at{here.frame.minX() + caret.minX() - next.frame.minX(), up ? next.frame.height() - 0.5 : 0.5};
            moved = {next.id, next.text.hit(at).caret};
        } else {
            // With no text further on, the focus goes to the very start or end of this one.
            moved.offset = up ? 0 : text.size();
        }
        break;
    }
    }
    // This happens even when the focus cannot move, so a later drag goes by characters.
    unit_ = Unit::character;
    if (moved == focus_) return false;
    focus_ = moved;
    return true;
}

void TextSelection::clear() {
    run_.reset();
    anchor_ = focus_ = {};
    unit_ = Unit::character;
}

bool TextSelection::isIn(const std::vector<RunText>& texts) const {
    return run_ && indexOf(texts, anchor_.text) && indexOf(texts, focus_.text);
}

std::optional<std::pair<std::size_t, std::size_t>> TextSelection::span(const std::vector<RunText>& texts) const {
    if (!run_) return std::nullopt;
    const auto a = indexOf(texts, anchor_.text);
    const auto f = indexOf(texts, focus_.text);
    if (!a || !f) return std::nullopt;
    return std::pair{std::min(*a, *f), std::max(*a, *f)};
}

std::optional<TextRange> TextSelection::rangeIn(const std::vector<RunText>& texts, std::size_t index) const {
    const auto a = indexOf(texts, anchor_.text);
    const auto f = indexOf(texts, focus_.text);
    if (!run_ || !a || !f) return std::nullopt;
    std::pair<std::size_t, std::size_t> first{*a, anchor_.offset};
    std::pair<std::size_t, std::size_t> last{*f, focus_.offset};
    // Pairs compare by text first, then by offset, which is reading order. Anchor (2, 4) and focus
    // (1, 7) are swapped: text 1 is selected from 7 to its end and text 2 from 0 to 4.
    if (last < first) std::swap(first, last);
    if (index < first.first || index > last.first) return std::nullopt;
    const std::size_t size = texts[index].text.text().size();
    // Offsets are kept while texts may be laid out anew, so they are cut to the present size
    // before they are used on the text.
    const TextRange range{index == first.first ? std::min(first.second, size) : 0,
                          index == last.first ? std::min(last.second, size) : size};
    if (range.isEmpty()) return std::nullopt;
    return range;
}

std::string TextSelection::text(const std::vector<RunText>& texts) const {
    const auto touched = span(texts);
    if (!touched) return {};
    std::string copied;
    for (std::size_t i = touched->first; i <= touched->second; ++i) {
        if (i > touched->first) {
            const bool below = texts[i].frame.minY() >= texts[i - 1].frame.maxY() - 0.5;
            // The separator is added before the range is looked at, so a text within the span that
            // gives no characters still leaves its line break or blank. Frames overlapping by up
            // to 0.5 still count as one under another.
            copied += below ? '\n' : ' ';
        }
        const auto range = rangeIn(texts, i);
        if (!range) continue;
        const std::string_view part = std::string_view(texts[i].text.text()).substr(range->start, range->end - range->start);
        for (std::size_t k = 0; k < part.size(); ++k) {
            if (part[k] == '\r') {
                copied += '\n';
                // The "\n" of a "\r\n" pair is skipped, so "a\r\nb" is copied as "a\nb" and not
                // with two breaks.
                if (k + 1 < part.size() && part[k + 1] == '\n') ++k;
            } else {
                copied += part[k];
            }
        }
    }
    return copied;
}

}  // namespace tovira::kit
