#pragma once

#include <optional>

#include "ui/kit/node.h"
#include "ui/kit/text_layout.h"

namespace tovira::kit {

namespace detail {
class TreeCore;
}

// What nodes lay out with: sizes of children (remembered for the pass),
// alignment guides, text layout and the visible part of a scroll view.
class LayoutContext {
public:
    explicit LayoutContext(detail::TreeCore& core) : core_(core) {}

    Size size(Element& element, ProposedSize proposal);
    double guide(Element& element, VerticalAlignment guide, Size size);
    double guide(Element& element, HorizontalAlignment guide, Size size);
    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size);
    // Arranges `element` at `size` and everything in it, top down.
    void place(Element& element, Size size);

    const TextMeasurer& measurer() const;
    std::shared_ptr<const TextLayout> text(const std::vector<TextRun>& runs, const TextStyle& style,
                                           std::optional<double> maxWidth, std::optional<int> maxLines);
    // The same, with the fingerprints of the runs and the style known.
    std::shared_ptr<const TextLayout> text(std::uint64_t runsKey, std::uint64_t styleKey,
                                           const std::vector<TextRun>& runs, const TextStyle& style,
                                           std::optional<double> maxWidth, std::optional<int> maxLines);
    // Builds content that depends on layout (a lazy row, a geometry reader's
    // content) at `step` under `parent`; the caller adds it to the children.
    Element* buildChild(Element& parent, const View& view, std::uint64_t step);

    // While placing inside a scroll view: the visible rect in the
    // coordinates of the element being placed.
    std::optional<Rect> visibleRect() const { return visible_; }
    // Layout found that sizes it used were stale; another pass follows.
    void setNeedsAnotherPass() { needsAnotherPass_ = true; }
    bool needsAnotherPass() const { return needsAnotherPass_; }

    detail::TreeCore& core() { return core_; }

private:
    friend class detail::TreeCore;
    detail::TreeCore& core_;
    std::optional<Rect> visible_;
    bool needsAnotherPass_ = false;
};

}  // namespace tovira::kit
