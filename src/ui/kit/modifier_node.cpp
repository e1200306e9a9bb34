/*
 * Gives the two kinds of wrapping node their default behaviour. One makes an element of its own
 * with the content's element as its child; the other makes none and hands back the content's
 * element after adjusting its scope and attaching to it. Both accept content that builds to
 * nothing.
 */
#include "ui/kit/modifier_node.h"

namespace tovira::kit {

Element* ModifierNode::build(BuildContext& context, const BuildScope& scope) const {
    Element& element = context.makeElement(*this, scope);
    if (Element* inner = context.build(content_, scope.inner(&element))) element.children.push_back(inner);
    return &element;
}

Size ModifierNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    Element* inner = child(element);
    return inner ? context.size(*inner, proposal) : Size{};
}

void ModifierNode::arrange(Element& element, Size size, LayoutContext&) const {
    if (Element* inner = child(element)) inner->frame = {{0, 0}, size};
}

std::optional<double> ModifierNode::explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                                  LayoutContext& context) const {
    Element* inner = child(element);
    if (!inner) return std::nullopt;
    // Places the child first because its frame is read below, and a subclass may override arrange
    // to offset it.
    arrange(element, size, context);
    auto value = context.explicitGuide(*inner, guide, inner->frame.size);
    if (!value) return std::nullopt;
    // From the child's top to this element's top: a baseline at 12 in a child placed at y 8 is
    // reported as 20.
    return *value + inner->frame.minY();
}

Element* TransparentModifierNode::build(BuildContext& context, const BuildScope& scope) const {
    BuildScope adjusted = scope;
    // Works on a copy, so the changes reach the content but not the caller's scope.
    adjust(context, adjusted);
    Element* element = context.build(content_, adjusted);
    if (element) attach(*element);
    return element;
}

void TransparentModifierNode::adjust(BuildContext&, BuildScope&) const {}

void TransparentModifierNode::attach(Element&) const {}

}  // namespace tovira::kit
