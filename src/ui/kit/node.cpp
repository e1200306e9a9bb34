/*
 * Derives the identities of views from their place in the tree, and supplies the neutral defaults
 * of a node: no size, no guide, no clip, no hit and no action. A subclass therefore overrides just
 * what its kind of view needs.
 */
#include "ui/kit/node.h"

#include "ui/kit/build_context.h"
#include "ui/kit/draw_context.h"
#include "ui/kit/layout_context.h"

namespace tovira::kit {

namespace {
// Keeps the ids of wrapper levels apart from those of children, whose small step numbers are mixed
// into the same path.
constexpr std::uint64_t depthSalt = 0x51ed270b27a5f3c9ULL;
}

// Mixes the step into the path rather than into id(), so wrapping a container in one more modifier
// leaves its children's identities unchanged.
BuildScope BuildScope::child(Element* element, std::uint64_t step) const {
    BuildScope scope = *this;
    scope.parent = element;
    scope.path = Key::mix(path, step);
    scope.depth = 0;
    return scope;
}

BuildScope BuildScope::inner(Element* element) const {
    BuildScope scope = *this;
    scope.parent = element;
    scope.depth = depth + 1;
    return scope;
}

// With two modifiers around a view, the outer one has the bare path as its id, the next mixes in
// salt + 1 and the view salt + 2.
std::uint64_t BuildScope::id() const {
    return depth == 0 ? path : Key::mix(path, depthSalt + static_cast<std::uint64_t>(depth));
}

Element* Node::build(BuildContext& context, const BuildScope& scope) const {
    return &context.makeElement(*this, scope);
}

Size Node::sizeThatFits(Element&, ProposedSize, LayoutContext&) const { return {}; }

void Node::arrange(Element& element, Size size, LayoutContext&) const {
    // Children overlap, each filling the whole rect; a node that lays them side by side must
    // override this.
    for (Element* child : element.children) child->frame = {{0, 0}, size};
}

std::optional<double> Node::explicitGuide(Element&, VerticalAlignment, Size, LayoutContext&) const {
    return std::nullopt;
}

void Node::appendAnimatableData(const Element&, std::vector<double>&) const {}

void Node::draw(const Element& element, DrawContext& context) const { context.drawChildren(element); }

bool Node::hitsContent(const Element&, Point) const { return false; }

Transform Node::childTransform(const Element&, const double*) const { return Transform::identity(); }

std::optional<Path> Node::childClip(const Element&, Size) const { return std::nullopt; }

std::optional<Rect> Node::childVisibleRect(const Element&, const Element&) const { return std::nullopt; }

std::optional<Rect> Node::rectOfIdentity(Element&, const Key&, LayoutContext&) const { return std::nullopt; }

std::optional<std::size_t> Node::rowIndex(const Element&, const Element&) const { return std::nullopt; }

void Node::activate(Element&, Point, InteractionContext&) const {}

std::shared_ptr<const TextLayout> Node::placedText(const Element&) const { return nullptr; }

std::string Node::plainText(const Element&) const { return {}; }

bool Node::isStack(Axis&) const { return false; }

}  // namespace tovira::kit
