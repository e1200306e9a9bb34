#pragma once

#include <memory>
#include <vector>

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira::kit {

class LayoutContext;
struct Element;

// One child of a custom layout, as the layout sees it.
class LayoutSubview {
public:
    LayoutSubview(Element& element, LayoutContext& context) : element_(&element), context_(&context) {}

    // The size the child picks for a proposal.
    Size sizeThatFits(ProposedSize proposal) const;
    // Places the child with its `anchor` at `point` (in the layout's bounds'
    // coordinates), in the size it picks for `proposal`.
    void place(Point point, UnitPoint anchor, ProposedSize proposal) const;

private:
    Element* element_;
    LayoutContext* context_;
};

using LayoutSubviews = std::vector<LayoutSubview>;

// A layout of the application's own: the size it needs for a proposal, and
// the placing of its children in the bounds it was given (origin at 0, 0).
// Both are asked afresh in every layout pass.
class Layout {
public:
    virtual ~Layout() = default;
    virtual Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const = 0;
    virtual void placeSubviews(const Rect& bounds, ProposedSize proposal, const LayoutSubviews& subviews) const = 0;
};

View CustomLayout(std::shared_ptr<const Layout> layout, std::vector<View> children);

template <class L>
View LayoutView(L layout, std::vector<View> children) {
    return CustomLayout(std::make_shared<const L>(std::move(layout)), std::move(children));
}

}  // namespace tovira::kit
