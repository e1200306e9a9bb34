/*
 * Lets a layout object of the application stand in the tree as a node. The node builds the
 * children, then hands the layout a new list of subview handles for each sizing or placing call.
 * The handles turn the layout's calls into size queries on the layout context and into frames on
 * the child elements.
 */
#include "ui/kit/layout.h"

#include "ui/kit/build_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace {

constexpr std::uint64_t subviewSalt = 0x5f356495a9e2b7c3ULL;

class CustomLayoutNode final : public Node {
public:
    CustomLayoutNode(std::shared_ptr<const Layout> layout, std::vector<View> children)
        : layout_(std::move(layout)), children_(std::move(children)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override {
        Element& element = context.makeElement(*this, scope);
        context.buildChildren(element, children_, subviewSalt, scope);
        return &element;
    }

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override {
        return layout_->sizeThatFits(proposal, subviews(element, context));
    }

    void arrange(Element& element, Size size, LayoutContext& context) const override {
        // Clears the frames of the last pass, so a child that the layout doesn't place ends up
        // with no size instead of at its old spot.
        for (Element* child : element.children) child->frame = {{0, 0}, {0, 0}};
        layout_->placeSubviews({{0, 0}, size}, ProposedSize::exactly(size), subviews(element, context));
    }

    std::string_view kindName() const override { return "layout"; }

private:
    // The handles hold plain pointers to the child and the context, so a layout must not keep them
    // past the call.
    static LayoutSubviews subviews(Element& element, LayoutContext& context) {
        LayoutSubviews views;
        views.reserve(element.children.size());
        for (Element* child : element.children) views.emplace_back(*child, context);
        return views;
    }

    std::shared_ptr<const Layout> layout_;
    std::vector<View> children_;
};

}  // namespace

Size LayoutSubview::sizeThatFits(ProposedSize proposal) const { return context_->size(*element_, proposal); }

void LayoutSubview::place(Point point, UnitPoint anchor, ProposedSize proposal) const {
    // The anchor is a fraction of the child's size: a 40 by 20 child placed at (100, 50) by the
    // anchor (0.5, 0.5) gets its origin at (80, 40).
    const Size size = context_->size(*element_, proposal);
    element_->frame = {{point.x - anchor.x * size.width, point.y - anchor.y * size.height}, size};
}

View CustomLayout(std::shared_ptr<const Layout> layout, std::vector<View> children) {
    return View(std::make_shared<CustomLayoutNode>(std::move(layout), std::move(children)));
}

}  // namespace tovira::kit
