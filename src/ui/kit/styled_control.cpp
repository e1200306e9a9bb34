/*
 * Builds a control by asking a subclass for its look through `makeBody` and making that view the
 * element's one child. Layout then passes straight through: the child answers for size and
 * alignment guide, and its frame fills the control from the origin. Without a child the size is
 * zero and there is no guide.
 */
#include "ui/kit/styled_control.h"

namespace tovira::kit {

namespace {
constexpr std::uint64_t bodyStep = 0x2127599bf4325c37ULL;
}

Element* StyledControlNode::build(BuildContext& context, const BuildScope& scope) const {
    Element& element = context.makeElement(*this, scope);
    // `makeBody` runs after the element exists because it receives that element.
    context.buildChild(element, makeBody(element, context), Key::mix(bodyStep, scope.depth), scope);
    return &element;
}

Size StyledControlNode::sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const {
    return element.children.empty() ? Size{} : context.size(*element.children.front(), proposal);
}

void StyledControlNode::arrange(Element& element, Size size, LayoutContext&) const {
    if (!element.children.empty()) element.children.front()->frame = {{0, 0}, size};
}

std::optional<double> StyledControlNode::explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                                       LayoutContext& context) const {
    if (element.children.empty()) return std::nullopt;
    return context.explicitGuide(*element.children.front(), guide, size);
}

}  // namespace tovira::kit
