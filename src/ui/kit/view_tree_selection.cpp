/*
 * Turns presses, drags, shifted arrow keys and select-all into changes of one shared selection
 * over the texts of a single run, which are gathered afresh from the tree for each step. After a
 * change, selectionDidChange stores the selected string and a key of the content it was made over.
 * refreshSelection later compares that key with the current texts and either drops the selection
 * or rebuilds the ranges that selectedRange reads, so a new selection shows in those ranges only
 * after a refresh.
 */
#include <algorithm>

#include "ui/kit/key.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace detail {

namespace {

// How many views around a selection's run are remembered.
constexpr std::size_t ancestorLimit = 64;
// How far one pointer move past a scroll view's edge scrolls it, at most.
constexpr double dragScrollStep = 40;

bool contains(const Element& outer, const Element& inner) {
    for (const Element* e = &inner; e; e = e->parent) {
        if (e == &outer) return true;
    }
    return false;
}

// What the selection was made over: the texts it touches, by identity and
// content.
std::uint64_t contentKey(const TextSelection& selection, const std::vector<RunText>& texts) {
    // Both ends of the span count: a span of 1 to 3 mixes in texts 1, 2 and 3, and an edit to text
    // 4 leaves the key alone. No span gives 0.
    const auto span = selection.span(texts);
    if (!span) return 0;
    std::uint64_t key = 0x6a09e667f3bcc908ULL;
    for (std::size_t i = span->first; i <= span->second; ++i) {
        key = Key::mix(key, texts[i].id);
        key = Key::mix(key, Key(texts[i].text.text()).hash());
    }
    return key;
}

}  // namespace

// Texts that share a nonzero group form one run. A text with group 0 is a run of its own under its
// id, so a selection cannot leave it.
std::uint64_t TreeCore::selectionRun(const Element& text) const {
    const std::uint64_t group = text.environment->textSelectionGroup;
    return group ? group : text.id;
}

std::vector<RunText> TreeCore::runTexts(std::uint64_t run) const {
    std::vector<RunText> texts;
    // Indices and spans used elsewhere refer to positions in this result, so they hold only for
    // the vector they were computed from.
    for (Element* e : selectableTexts_) {
        if (!isPlaced(*e) || selectionRun(*e) != run) continue;
        auto layout = e->node->placedText(*e);
        if (!layout) continue;
        texts.push_back({e->id, absoluteFrame(*e), SelectableText(std::move(layout), e->environment->text,
                                                                  e->frame.width(), measurer)});
    }
    return texts;
}

bool TreeCore::selectionPress(Point point, Element* target, int clickCount, bool extend) {
    Element* text = selectableTextAt(point);
    // A control takes its own clicks, also one around a text; a view around
    // the text that merely takes the keyboard or a drag does not.
    if (!text || (target && (target->node->isInteractive() || !contains(*target, *text)))) {
        clearSelection();
        return false;
    }
    const std::uint64_t run = selectionRun(*text);
    selection_.press(run, runTexts(run), point, clickCount, extend);
    selecting_ = true;
    // Stored nearest first while the text is still known, because refreshSelection needs them when
    // the run has no placed text left to walk up from.
    selectionAncestors_.clear();
    for (const Element* e = text->parent; e && selectionAncestors_.size() < ancestorLimit; e = e->parent) {
        selectionAncestors_.push_back(e->id);
    }
    // Not settled: the pointer may still move, so the view redraws but selectionChanged is not
    // emitted.
    selectionDidChange(false);
    return true;
}

void TreeCore::selectionDrag(Point point) {
    if (!selection_.run()) return;
    const std::vector<RunText> texts = runTexts(*selection_.run());
    if (texts.empty()) return;
    selection_.drag(texts, point);
    selectionDidChange(false);
    // Past the edge of the scroll view the run is in, the view follows.
    Element* text = element(texts.front().id);
    if (Element* scrollView = text ? findScrollAncestor(*text) : nullptr) {
        const Rect visible = absoluteFrame(*scrollView);
        const double past = point.y < visible.minY() ? point.y - visible.minY()
                            : point.y > visible.maxY() ? point.y - visible.maxY()
                                                       : 0;
        // Scrolls vertically only, aimed at the middle of the scroll view because the pointer is
        // outside it. With a bottom edge at 500, a pointer at 530 gives 30, and one at 580 gives
        // 80, cut to 40.
        if (past != 0) scroll({visible.midX(), visible.midY()}, 0, std::clamp(past, -dragScrollStep, dragScrollStep));
    }
}

bool TreeCore::selectionKey(const KeyEvent& event) {
    // Shift must be the only modifier; shift with another one is left unhandled.
    if (event.modifiers != Modifiers::shift || !selection_.run()) return false;
    MoveDirection direction;
    switch (event.code) {
    case KeyCode::leftArrow: direction = MoveDirection::left; break;
    case KeyCode::rightArrow: direction = MoveDirection::right; break;
    case KeyCode::upArrow: direction = MoveDirection::up; break;
    case KeyCode::downArrow: direction = MoveDirection::down; break;
    default: return false;
    }
    const std::vector<RunText> texts = runTexts(*selection_.run());
    if (texts.empty()) return false;
    // The key counts as handled even when the selection could not extend, but then nothing is
    // redrawn or emitted.
    if (selection_.extend(texts, direction)) selectionDidChange(true);
    return true;
}

std::optional<std::string> TreeCore::selectedText() {
    // The order matters: the tree is brought up to date first, then the selection is checked
    // against it, so text that has since changed is not returned.
    update();
    refreshSelection();
    if (selection_.isEmpty()) return std::nullopt;
    // The stored copy is used because the run's texts may be scrolled out of a lazy list and no
    // longer available to read.
    return selectionCopy_;
}

bool TreeCore::selectAll(std::optional<Point> point) {
    std::uint64_t run = 0;
    if (point) {
        Element* text = selectableTextAt(*point);
        if (!text) return false;
        run = selectionRun(*text);
        // The remembered ancestors are replaced only when the run changes.
        if (selection_.run() != run) {
            selectionAncestors_.clear();
            for (const Element* e = text->parent; e && selectionAncestors_.size() < ancestorLimit; e = e->parent) {
                selectionAncestors_.push_back(e->id);
            }
        }
    } else if (selection_.run()) {
        run = *selection_.run();
    } else {
        return false;
    }
    const std::vector<RunText> texts = runTexts(run);
    if (texts.empty()) return false;
    selection_.selectAll(run, texts);
    selectionDidChange(true);
    return true;
}

void TreeCore::clearSelection() {
    selecting_ = false;
    // With no run there is nothing to erase, so no redraw is requested.
    if (!selection_.run()) return;
    selection_.clear();
    selectionCopy_.clear();
    drawnRanges_.clear();
    owner.needsDisplay.emit();
}

std::optional<TextRange> TreeCore::selectedRange(const Element& text) const {
    if (drawnRanges_.empty()) return std::nullopt;
    auto found = drawnRanges_.find(text.id);
    if (found == drawnRanges_.end()) return std::nullopt;
    return found->second;
}

void TreeCore::selectionDidChange(bool settled) {
    if (!selection_.run()) return;
    const std::vector<RunText> texts = runTexts(*selection_.run());
    // With no text placed, the earlier copy and key stay, which keeps a selection that is scrolled
    // out of view usable.
    if (!texts.empty()) {
        selectionCopy_ = selection_.text(texts);
        selectionContent_ = contentKey(selection_, texts);
    }
    owner.needsDisplay.emit();
    if (settled && !selection_.isEmpty()) owner.selectionChanged.emit();
}

void TreeCore::refreshSelection() {
    drawnRanges_.clear();
    if (!selection_.run()) return;
    const std::vector<RunText> texts = runTexts(*selection_.run());
    if (texts.empty()) {
        // Not laid out: kept while a lazy list has only scrolled it out of
        // view, gone with the views that held it.
        for (std::uint64_t id : selectionAncestors_) {
            // The nearest ancestor still placed decides: if it builds lazily the selection stays,
            // otherwise it ends. Ancestors that are gone or unplaced are passed over, and if none
            // is left the selection ends too.
            const Element* e = element(id);
            if (!e || !isPlaced(*e)) continue;
            if (!e->node->buildsLazily()) clearSelection();
            return;
        }
        clearSelection();
        return;
    }
    // A changed id or wording within the span ends the selection, since its positions would now
    // point at different text.
    if (!selection_.isIn(texts) || contentKey(selection_, texts) != selectionContent_) {
        clearSelection();
        return;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (auto range = selection_.rangeIn(texts, i)) drawnRanges_[texts[i].id] = *range;
    }
}

}  // namespace detail

}  // namespace tovira::kit
