/*
 * Declares modifier nodes that each wrap one content view and alter how it is drawn. Opacity and
 * transform hand their numbers to the tree through `appendAnimatableData` and get them back,
 * animated, when drawing. The mask alone has a second view, so it also overrides building and
 * arranging, which must both have run before it draws.
 */
#pragma once

#include "ui/kit/modifier_node.h"
#include "ui/kit/shape.h"

namespace tovira::kit {

// Drawing effects: they change how the content is drawn, not its layout.
class OpacityNode final : public ModifierNode {
public:
    OpacityNode(View content, double opacity) : ModifierNode(std::move(content)), opacity_(opacity) {}
    // The order of appending is the order in which draw indexes the values.
    void appendAnimatableData(const Element& element, std::vector<double>& out) const override;
    void draw(const Element& element, DrawContext& context) const override;
    std::string_view kindName() const override { return "opacity"; }
    // The opacity this node was built with, not the one presented during an animation.
    double opacity() const { return opacity_; }

private:
    double opacity_;
};

// Scale, offset and rotation of the content about an anchor.
class TransformNode final : public ModifierNode {
public:
    enum class Kind { scale, offset, rotation };
    TransformNode(View content, Kind kind, double x, double y, UnitPoint anchor)
        : ModifierNode(std::move(content)), kind_(kind), x_(x), y_(y), anchor_(anchor) {}
    void appendAnimatableData(const Element& element, std::vector<double>& out) const override;
    // Works from the `values` passed in and not from the stored ones, so a caller can ask for the
    // transform midway through an animation.
    Transform childTransform(const Element& element, const double* values) const override;
    void draw(const Element& element, DrawContext& context) const override;
    std::string_view kindName() const override { return "transform"; }

private:
    // Decides what the two numbers mean: factors for a scale, distances for an offset, and for a
    // rotation an angle in `x_` alone. An offset ignores the anchor.
    Kind kind_;
    double x_;
    double y_;
    UnitPoint anchor_;
};

// Draws the content into one layer, so the shadow falls from its combined outline and not from
// each child.
class ShadowNode final : public ModifierNode {
public:
    ShadowNode(View content, Shadow shadow) : ModifierNode(std::move(content)), shadow_(shadow) {}
    void draw(const Element& element, DrawContext& context) const override;
    std::string_view kindName() const override { return "shadow"; }

private:
    Shadow shadow_;
};

// Clips to the shape fitted to the element's bounds; `childClip` reports the same shape for a
// given size with its origin at zero.
class ClipNode final : public ModifierNode {
public:
    ClipNode(View content, Shape shape) : ModifierNode(std::move(content)), shape_(std::move(shape)) {}
    std::optional<Path> childClip(const Element& element, Size size) const override;
    void draw(const Element& element, DrawContext& context) const override;
    std::string_view kindName() const override { return "clip"; }

private:
    Shape shape_;
};

// Shows the content only under the shapes its mask view draws.
class MaskNode final : public ModifierNode {
public:
    MaskNode(View content, View mask, Alignment alignment)
        : ModifierNode(std::move(content)), mask_(std::move(mask)), alignment_(alignment) {}
    Element* build(BuildContext& context, const BuildScope& scope) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    void draw(const Element& element, DrawContext& context) const override;
    std::string_view kindName() const override { return "mask"; }

private:
    View mask_;
    // Places the mask within the content's size when the mask chooses a different one.
    Alignment alignment_;
};

}  // namespace tovira::kit
