/*
 * Sizes and places the content of nodes that wrap a view: padding, frames, fixed sizes, aspect
 * ratios, layers and edge insets. Sizing turns the proposal into one for the child, asks the
 * context for the child's size and derives the node's own size from it. Arranging starts from the
 * final size and writes the child's frame, in most nodes after asking the child again with a
 * proposal derived the same way. The two steps have to agree on that proposal, or a child is
 * placed in a size it wasn't measured for. Nodes with a second view also build both elements and
 * record their roles.
 */
#include "ui/kit/layout_modifiers.h"

#include <algorithm>


namespace tovira::kit {

namespace {

// Each node type with a second view has its own constant, so that a layer and an inset at the same
// depth start from different values when their step is mixed.
constexpr std::uint64_t layerStep = 0x6c62272e07bb0142ULL;
constexpr std::uint64_t insetStep = 0x27bb2ee687b0b0fdULL;

// An open length stays open, and a given one stops at zero: 30 minus 40 gives 0, not a negative
// offer.
std::optional<double> minus(std::optional<double> length, double amount) {
    if (!length) return std::nullopt;
    return std::max(0.0, *length - amount);
}

// One axis of a flexible frame, after the layout rules of stacks and frames:
// the offered length (or the ideal one) is clamped between the minimum and
// the maximum, and the frame then hugs its content within those bounds.
std::optional<double> flexibleProposal(std::optional<double> offered, std::optional<double> minimum,
                                       std::optional<double> ideal, std::optional<double> maximum) {
    // The maximum is applied last, so it wins over a larger minimum. With neither an offer nor an
    // ideal length the result stays open, whatever the bounds are.
    std::optional<double> length = offered ? offered : ideal;
    if (length && minimum) length = std::max(*minimum, *length);
    if (length && maximum) length = std::min(*maximum, *length);
    return length;
}

// A bound on one side lets the frame follow the proposal on that side. With content 50, a proposal
// of 200 and an infinite maximum, the length grows to 200; with only a minimum it stays 50. With
// content 150, a proposal of 120 and a minimum of 100, it shrinks to 120. Without bounds the
// content's length is the result.
double flexibleResult(double content, std::optional<double> proposed, std::optional<double> minimum,
                      std::optional<double> maximum) {
    double length = content;
    if (minimum) length = std::max(*minimum, proposed ? std::min(length, *proposed) : length);
    if (maximum) length = std::min(*maximum, proposed ? std::max(length, *proposed) : length);
    return length;
}

}  // namespace

// The offset may be negative: a child 120 wide, centered in a width of 100, starts at -10 and
// sticks out equally on both sides.
Point aligned(Size child, Size bounds, Alignment alignment) {
    Point p;
    switch (alignment.horizontal) {
    case HorizontalAlignment::leading: p.x = 0; break;
    case HorizontalAlignment::center: p.x = (bounds.width - child.width) / 2; break;
    case HorizontalAlignment::trailing: p.x = bounds.width - child.width; break;
    }
    switch (alignment.vertical) {
    // Only sizes are known here, not the text in the child, so a baseline alignment falls back to
    // the top.
    case VerticalAlignment::top:
    case VerticalAlignment::firstTextBaseline: p.y = 0; break;
    case VerticalAlignment::center: p.y = (bounds.height - child.height) / 2; break;
    case VerticalAlignment::bottom: p.y = bounds.height - child.height; break;
    }
    return p;
}

// The child is offered what the insets leave, and the insets are added to its answer. With 10 on
// each side and a width of 100, the child is offered 80; if it picks 50, the result is 70. Without
// a child the insets alone make the size.
Size PaddingNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    Element* inner = child(element);
    const ProposedSize reduced{minus(proposal.width, insets_.horizontal()), minus(proposal.height, insets_.vertical())};
    const Size size = inner ? context.size(*inner, reduced) : Size{};
    return {std::max(0.0, size.width + insets_.horizontal()), std::max(0.0, size.height + insets_.vertical())};
}

void PaddingNode::arrange(Element& element, Size size, LayoutContext&) const {
    if (Element* inner = child(element)) {
        // The child gets all the room inside the insets without being asked again, so it may be
        // arranged in a size other than the one it picked.
        inner->frame = {{insets_.leading, insets_.top},
                        {std::max(0.0, size.width - insets_.horizontal()),
                         std::max(0.0, size.height - insets_.vertical())}};
    }
}

ProposedSize FrameNode::childProposal(ProposedSize proposal) const {
    const FrameOptions& o = options_;
    return {o.width ? o.width : flexibleProposal(proposal.width, o.minWidth, o.idealWidth, o.maxWidth),
            o.height ? o.height : flexibleProposal(proposal.height, o.minHeight, o.idealHeight, o.maxHeight)};
}

Size FrameNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    const FrameOptions& o = options_;
    const ProposedSize inner = childProposal(proposal);
    Size content;
    if (Element* c = child(element)) {
        content = context.size(*c, inner);
    } else {
        // An empty frame uses the lengths it would have offered as its content, with zero for an
        // open one.
        content = inner.replacingUnspecified({0, 0});
    }
    // Offered no length, a frame with an ideal length takes it.
    auto length = [](std::optional<double> fixed, std::optional<double> offered, double content,
                     std::optional<double> proposed, std::optional<double> minimum, std::optional<double> ideal,
                     std::optional<double> maximum) {
        if (fixed) return *fixed;
        // This must come before the general case, which would hug the content instead. The ideal
        // length is still held within the bounds: an ideal of 30 with a minimum of 50 gives 50.
        if (!offered && ideal) return std::min(maximum.value_or(infinity), std::max(minimum.value_or(0), *ideal));
        return flexibleResult(content, proposed, minimum, maximum);
    };
    return {length(o.width, proposal.width, content.width, inner.width, o.minWidth, o.idealWidth, o.maxWidth),
            length(o.height, proposal.height, content.height, inner.height, o.minHeight, o.idealHeight,
                   o.maxHeight)};
}

void FrameNode::arrange(Element& element, Size size, LayoutContext& context) const {
    Element* inner = child(element);
    if (!inner) return;
    // The final size passes through the same rules as a proposal, so a fixed length holds even
    // here: a frame of width 100 that is given 300 still offers its child 100, then aligns it in
    // the 300.
    const Size content = context.size(*inner, childProposal(ProposedSize::exactly(size)));
    inner->frame = {aligned(content, size, options_.alignment), content};
}

Size FixedSizeNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    Element* inner = child(element);
    if (!inner) return {};
    // An open length makes the child pick its own on that axis, however little was offered.
    if (horizontal_) proposal.width.reset();
    if (vertical_) proposal.height.reset();
    return context.size(*inner, proposal);
}

void FixedSizeNode::arrange(Element& element, Size size, LayoutContext& context) const {
    Element* inner = child(element);
    if (!inner) return;
    ProposedSize proposal = ProposedSize::exactly(size);
    // The same axes have to be opened again, or the child would be measured for the size at hand.
    // It may come out larger than that and then overflows evenly around the center.
    if (horizontal_) proposal.width.reset();
    if (vertical_) proposal.height.reset();
    const Size content = context.size(*inner, proposal);
    inner->frame = {aligned(content, size, Alignment::center()), content};
}

ProposedSize AspectRatioNode::fitted(ProposedSize proposal) const {
    // Also keeps the divisions below from dividing by zero.
    if (ratio_ <= 0) return proposal;
    if (proposal.width && proposal.height) {
        // Fit takes the smaller of the two candidate widths, fill the larger. With a ratio of 2
        // and a proposal of 100 by 100, the height allows a width of 200: fit keeps the width and
        // gives 100 by 50, fill gives 200 by 100.
        const double byHeight = *proposal.height * ratio_;
        const bool widthLimits = mode_ == ContentMode::fit ? *proposal.width <= byHeight : *proposal.width >= byHeight;
        const double width = widthLimits ? *proposal.width : byHeight;
        return {width, width / ratio_};
    }
    if (proposal.width) return {*proposal.width, *proposal.width / ratio_};
    if (proposal.height) return {*proposal.height * ratio_, *proposal.height};
    return proposal;
}

Size AspectRatioNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    Element* inner = child(element);
    if (!inner) return {};
    ProposedSize target = fitted(proposal);
    // With nothing offered there is no length to derive the other from, so the child's ideal width
    // serves: 80 by 60 at a ratio of 2 becomes a proposal of 80 by 40.
    if (!target.width && !target.height) {
        const Size ideal = context.size(*inner, ProposedSize::unspecified());
        target = fitted({ideal.width, std::nullopt});
    }
    // The child has the last word: if it doesn't take the proposal as it is, the result doesn't
    // keep the ratio.
    return context.size(*inner, target);
}

void AspectRatioNode::arrange(Element& element, Size size, LayoutContext& context) const {
    Element* inner = child(element);
    if (!inner) return;
    const Size content = context.size(*inner, fitted(ProposedSize::exactly(size)));
    inner->frame = {aligned(content, size, Alignment::center()), content};
}

std::optional<double> AlignmentGuideNode::explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                                        LayoutContext& context) const {
    // Only the guide this node was made for is overridden; others are answered by the base class.
    if (guide == guide_) return value_(size);
    return ModifierNode::explicitGuide(element, guide, size, context);
}

Element* LayerNode::build(BuildContext& context, const BuildScope& scope) const {
    Element& element = context.makeElement(*this, scope);
    Element* main = context.build(content_, scope.inner(&element));
    // The second view needs a step of its own under the same element, apart from the content. The
    // scope's depth is mixed in so that the step varies with nesting.
    Element* extra = context.build(layer_, scope.child(&element, Key::mix(layerStep, scope.depth)));
    // Children in drawing order: what lies behind comes first.
    if (inFront_) {
        if (main) element.children.push_back(main);
        if (extra) element.children.push_back(extra);
    } else {
        if (extra) element.children.push_back(extra);
        if (main) element.children.push_back(main);
    }
    // The order of the children depends on the drawing order, and either element may be null, so
    // the roles can't be read from positions.
    setRoles(element, main, extra);
    return &element;
}

Element* LayerNode::primary(const Element& element) const { return roles(element).main; }

Element* LayerNode::layer(const Element& element) const { return roles(element).second; }

// The layer has no say in the size, so adding a background or an overlay doesn't move the views
// around it.
Size LayerNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    Element* main = primary(element);
    return main ? context.size(*main, proposal) : Size{};
}

void LayerNode::arrange(Element& element, Size size, LayoutContext& context) const {
    if (Element* main = primary(element)) main->frame = {{0, 0}, size};
    if (Element* extra = layer(element)) {
        // The layer is offered the content's final size but may pick another; a larger one reaches
        // beyond the bounds.
        const Size layerSize = context.size(*extra, ProposedSize::exactly(size));
        extra->frame = {aligned(layerSize, size, alignment_), layerSize};
    }
}

std::optional<double> LayerNode::explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                               LayoutContext& context) const {
    Element* main = primary(element);
    if (!main) return std::nullopt;
    return context.explicitGuide(*main, guide, size);
}

Element* SafeAreaInsetNode::build(BuildContext& context, const BuildScope& scope) const {
    Element& element = context.makeElement(*this, scope);
    Element* main = context.build(content_, scope.inner(&element));
    Element* extra = context.build(inset_, scope.child(&element, Key::mix(insetStep, scope.depth)));
    if (main) element.children.push_back(main);
    // Added after the content, so the inset is drawn on top where the two overlap.
    if (extra) element.children.push_back(extra);
    setRoles(element, main, extra);
    return &element;
}

Size SafeAreaInsetNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    Element* main = roles(element).main;
    Element* extra = roles(element).second;
    if (vertical()) {
        // The inset is measured first, with its length along the edge's axis open, because the
        // content is offered only the rest. Offered a height of 400, with an inset of 50 and a
        // spacing of 8, the content is offered 342, and 58 is added to the height it picks.
        const Size inset = extra ? context.size(*extra, {proposal.width, std::nullopt}) : Size{};
        const double used = extra ? inset.height + spacing_ : 0;
        const Size content = main ? context.size(*main, {proposal.width, minus(proposal.height, used)}) : Size{};
        return {std::max(content.width, inset.width), content.height + used};
    }
    const Size inset = extra ? context.size(*extra, {std::nullopt, proposal.height}) : Size{};
    const double used = extra ? inset.width + spacing_ : 0;
    const Size content = main ? context.size(*main, {minus(proposal.width, used), proposal.height}) : Size{};
    return {content.width + used, std::max(content.height, inset.height)};
}

void SafeAreaInsetNode::arrange(Element& element, Size size, LayoutContext& context) const {
    Element* main = roles(element).main;
    Element* extra = roles(element).second;
    if (vertical()) {
        const double insetHeight = extra ? context.size(*extra, {size.width, std::nullopt}).height : 0;
        const double used = extra ? insetHeight + spacing_ : 0;
        // If the inset and the spacing need more than the whole height, the content shrinks to
        // zero and the inset keeps its height.
        const double contentHeight = std::max(0.0, size.height - used);
        const bool top = edge_ == Edge::top;
        // In a height of 400, with an inset of 50 and a spacing of 8, a top inset takes 0 to 50
        // and the content 58 to 400. A bottom inset starts at 350 and the content ends at 342.
        if (extra) extra->frame = {{0, top ? 0 : size.height - insetHeight}, {size.width, insetHeight}};
        if (main) main->frame = {{0, top ? used : 0}, {size.width, contentHeight}};
        return;
    }
    const double insetWidth = extra ? context.size(*extra, {std::nullopt, size.height}).width : 0;
    const double used = extra ? insetWidth + spacing_ : 0;
    const double contentWidth = std::max(0.0, size.width - used);
    const bool leading = edge_ == Edge::leading;
    if (extra) extra->frame = {{leading ? 0 : size.width - insetWidth, 0}, {insetWidth, size.height}};
    if (main) main->frame = {{leading ? used : 0, 0}, {contentWidth, size.height}};
}

}  // namespace tovira::kit
