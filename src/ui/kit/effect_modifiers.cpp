/*
 * Draws effects by bracketing the children's commands in the flat drawing list with a begin and an
 * end command, so that the effect applies to them as a whole. Opacity, transform and shadow leave
 * the pair out when it would change nothing. Opacity and transform draw from the presented values,
 * which follow the order their nodes appended them in, so a running animation shows its value of
 * the moment. The mask instead builds a second subtree and turns what that draws into a clip.
 */
#include "ui/kit/effect_modifiers.h"

#include <cmath>

#include "ui/kit/draw_context.h"
#include "ui/kit/layout_modifiers.h"

namespace tovira::kit {

namespace {
constexpr std::uint64_t maskStep = 0x1b873593cc9e2d51ULL;
}

void OpacityNode::appendAnimatableData(const Element&, std::vector<double>& out) const { out.push_back(opacity_); }

void OpacityNode::draw(const Element& element, DrawContext& context) const {
    const double opacity = context.values(element)[0];
    if (opacity >= 1) {
        context.drawChildren(element);
        return;
    }
    // Nothing is drawn, but the element keeps its place in the layout.
    if (opacity <= 0) return;
    context.add(draw::GroupBegin{opacity, Transform::identity(), std::nullopt});
    context.drawChildren(element);
    context.add(draw::GroupEnd{});
}

void TransformNode::appendAnimatableData(const Element&, std::vector<double>& out) const {
    // Both values are appended for every kind, although a rotation reads only the first.
    out.push_back(x_);
    out.push_back(y_);
}

Transform TransformNode::childTransform(const Element& element, const double* values) const {
    // The anchor is in the element's own coordinates: the middle of a 100 by 40 frame is (50, 20).
    const Point anchor = anchor_.in({{0, 0}, element.frame.size});
    switch (kind_) {
    case Kind::scale: return Transform::scale(values[0], values[1], anchor);
    case Kind::offset: return Transform::translation(values[0], values[1]);
    case Kind::rotation:
        // Read from last to first: the anchor moves to the origin, the content turns there, and
        // the anchor moves back, so it stays fixed.
        return Transform::translation(anchor.x, anchor.y)
            .concatenating(Transform::rotation(values[0]))
            .concatenating(Transform::translation(-anchor.x, -anchor.y));
    }
    return Transform::identity();
}

void TransformNode::draw(const Element& element, DrawContext& context) const {
    const Transform local = childTransform(element, context.values(element));
    if (local.isIdentity()) {
        context.drawChildren(element);
        return;
    }
    const Point origin = context.bounds(element).origin;
    // Commands are in window coordinates while `local` is about the element's origin, so it is
    // wrapped in a move there and back. With the origin at (30, 40) and a doubling about the
    // element's corner, the window point (35, 40) goes to (5, 0), then (10, 0), then (40, 40).
    const Transform absolute = Transform::translation(origin.x, origin.y)
                                   .concatenating(local)
                                   .concatenating(Transform::translation(-origin.x, -origin.y));
    context.add(draw::GroupBegin{1, absolute, std::nullopt});
    context.drawChildren(element);
    context.add(draw::GroupEnd{});
}

void ShadowNode::draw(const Element& element, DrawContext& context) const {
    if (element.environment->resolve(shadow_.color).alpha <= 0) {
        context.drawChildren(element);
        return;
    }
    context.add(draw::GroupBegin{1, Transform::identity(),
                                 ResolvedShadow{context.resolve(shadow_.color, element), shadow_.radius, shadow_.x,
                                                shadow_.y}});
    context.drawChildren(element);
    context.add(draw::GroupEnd{});
}

// Given in the element's own coordinates, whereas draw places the same shape at the window bounds.
std::optional<Path> ClipNode::childClip(const Element&, Size size) const { return shape_.path({{0, 0}, size}); }

void ClipNode::draw(const Element& element, DrawContext& context) const {
    context.add(draw::ClipBegin{shape_.path(context.bounds(element))});
    context.drawChildren(element);
    context.add(draw::ClipEnd{});
}

Element* MaskNode::build(BuildContext& context, const BuildScope& scope) const {
    Element& element = context.makeElement(*this, scope);
    Element* main = context.build(content_, scope.inner(&element));
    // The mixed key gives the mask an identity apart from the content's, so that view state in the
    // two subtrees does not collide.
    Element* mask = context.build(mask_, scope.child(&element, Key::mix(maskStep, scope.depth)));
    if (main) element.children.push_back(main);
    if (mask) {
        // The mask lies over the content as a later child and would otherwise take its clicks.
        mask->attrs().allowsHitTesting = false;
        element.children.push_back(mask);
    }
    // Either child may be null, so later steps find them by role and not by index.
    setRoles(element, main, mask);
    return &element;
}

void MaskNode::arrange(Element& element, Size size, LayoutContext& context) const {
    if (Element* main = roles(element).main) main->frame = {{0, 0}, size};
    if (Element* mask = roles(element).second) {
        // The mask is offered the full size but may choose another: one of 20 by 20 centred in 100
        // by 60 lands at (40, 20).
        const Size maskSize = context.size(*mask, ProposedSize::exactly(size));
        mask->frame = {aligned(maskSize, size, alignment_), maskSize};
    }
}

void MaskNode::draw(const Element& element, DrawContext& context) const {
    Element* main = roles(element).main;
    Element* mask = roles(element).second;
    if (!main) return;
    if (!mask) {
        context.drawChild(*main);
        return;
    }
    // The mask is drawn only to learn its shapes; their union clips the content.
    const std::size_t start = context.list().size();
    context.drawChild(*mask);
    Path clip;
    for (std::size_t i = start; i < context.list().size(); ++i) {
        // Only fills count, whatever their colour or alpha; strokes, text and images add nothing
        // to the clip.
        if (const auto* fill = std::get_if<draw::Fill>(&context.list().commands[i])) clip.addPath(fill->path);
    }
    // Takes the mask's own commands out again; this has to follow the loop that reads them and
    // precede the clip.
    context.list().commands.resize(start);
    context.add(draw::ClipBegin{std::move(clip)});
    context.drawChild(*main);
    context.add(draw::ClipEnd{});
}

}  // namespace tovira::kit
