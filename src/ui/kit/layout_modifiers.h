/*
 * Declares the nodes that change how one wrapped view is sized, placed or aligned. Each passes its
 * content to the modifier base class and keeps only its settings, which are not changed after
 * construction. What differs from element to element is passed in as an argument, so the methods
 * are const. Two of the nodes hold a second view and therefore override build as well; the others
 * leave building to the base class.
 */
#pragma once

#include <functional>

#include "ui/kit/modifier_node.h"

namespace tovira::kit {

// Keeps room around its content. Negative insets work the other way and let the content reach
// beyond the node's bounds.
class PaddingNode final : public ModifierNode {
public:
    PaddingNode(View content, EdgeInsets insets) : ModifierNode(std::move(content)), insets_(insets) {}
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    std::string_view kindName() const override { return "padding"; }

private:
    EdgeInsets insets_;
};

// Gives its content a fixed or a bounded size. The axes are independent, and on an axis with a
// fixed length the minimum, ideal and maximum lengths are ignored.
class FrameNode final : public ModifierNode {
public:
    FrameNode(View content, FrameOptions options) : ModifierNode(std::move(content)), options_(options) {}
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    std::string_view kindName() const override { return "frame"; }

private:
    // Shared by sizing and arranging, so that both offer the child lengths under the same rules.
    ProposedSize childProposal(ProposedSize proposal) const;

    FrameOptions options_;
};

// Lets its content take its own length on the chosen axes by leaving them open in the proposal;
// the other axis passes through unchanged.
class FixedSizeNode final : public ModifierNode {
public:
    FixedSizeNode(View content, bool horizontal, bool vertical)
        : ModifierNode(std::move(content)), horizontal_(horizontal), vertical_(vertical) {}
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    std::string_view kindName() const override { return "fixedSize"; }

private:
    bool horizontal_;
    bool vertical_;
};

// Offers its content a size of a given shape, inside the proposal or covering it. A single offered
// length is enough, as the other follows from the ratio.
class AspectRatioNode final : public ModifierNode {
public:
    AspectRatioNode(View content, double ratio, ContentMode mode)
        : ModifierNode(std::move(content)), ratio_(ratio), mode_(mode) {}
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    std::string_view kindName() const override { return "aspectRatio"; }

private:
    ProposedSize fitted(ProposedSize proposal) const;

    // Width divided by height. At zero or less the proposals pass through as they are.
    double ratio_;
    ContentMode mode_;
};

// Replaces one vertical guide of its content by a computed value and leaves sizing and placing to
// the base class.
class AlignmentGuideNode final : public ModifierNode {
public:
    AlignmentGuideNode(View content, VerticalAlignment guide, std::function<double(Size)> value)
        : ModifierNode(std::move(content)), guide_(guide), value_(std::move(value)) {}
    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                        LayoutContext& context) const override;
    std::string_view kindName() const override { return "alignmentGuide"; }

private:
    VerticalAlignment guide_;
    // Called with the size the guide is asked for. It must hold a function by then, since calling
    // an empty one throws.
    std::function<double(Size)> value_;
};

// A background or an overlay: a second view laid out in the first one's
// size and aligned in it, behind or in front.
class LayerNode final : public ModifierNode {
public:
    LayerNode(View content, View layer, Alignment alignment, bool inFront)
        : ModifierNode(std::move(content)), layer_(std::move(layer)), alignment_(alignment), inFront_(inFront) {}
    Element* build(BuildContext& context, const BuildScope& scope) const override;
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                        LayoutContext& context) const override;
    std::string_view kindName() const override { return inFront_ ? "overlay" : "background"; }

private:
    // Both read the roles that build records, so they hold for either drawing order, and return
    // null for a view that built no element.
    Element* primary(const Element& element) const;
    Element* layer(const Element& element) const;

    View layer_;
    Alignment alignment_;
    bool inFront_;
};

// Puts a second view along one edge and gives the content the room that is left, so the two share
// the space instead of overlapping like layers.
class SafeAreaInsetNode final : public ModifierNode {
public:
    SafeAreaInsetNode(View content, Edge edge, View inset, double spacing)
        : ModifierNode(std::move(content)), edge_(edge), inset_(std::move(inset)), spacing_(spacing) {}
    Element* build(BuildContext& context, const BuildScope& scope) const override;
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    std::string_view kindName() const override { return "safeAreaInset"; }

private:
    bool vertical() const { return edge_ == Edge::top || edge_ == Edge::bottom; }

    Edge edge_;
    View inset_;
    // Lies between the inset and the content, and counts only if the inset built an element.
    double spacing_;
};

// Where a child of `size` stands in a rect of `bounds` under an alignment.
Point aligned(Size child, Size bounds, Alignment alignment);

}  // namespace tovira::kit
