#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/kit/alignment.h"
#include "ui/kit/element.h"
#include "ui/kit/geometry.h"
#include "ui/kit/path.h"

namespace tovira::kit {

class View;
class BuildContext;
class LayoutContext;
class DrawContext;
class InteractionContext;
struct TextLayout;

// Where a view is built: its parent element, its identity so far, its
// environment and the animation of the change being built.
struct BuildScope {
    Element* parent = nullptr;
    std::uint64_t path = 0;
    int depth = 0;
    const EnvironmentValues* environment = nullptr;
    std::optional<Animation> transaction;

    // The scope of a child at `step` among its parent's children.
    BuildScope child(Element* element, std::uint64_t step) const;
    // The scope of the view a modifier wraps: the same place, one level in.
    BuildScope inner(Element* element) const;
    std::uint64_t id() const;
};

// The behaviour of one kind of view. A node is immutable and shared by every
// copy of the view; what varies per place lives in its element.
//
// Layout follows one protocol: the parent proposes a size, the child picks
// its size (`sizeThatFits`), and the parent places the child in a rect of
// that size (`arrange` sets the children's frames).
class Node : public std::enable_shared_from_this<Node> {
public:
    virtual ~Node() = default;

    // Makes the element of this view (and its children's); returns the
    // element that stands for the view, which may be a descendant's when the
    // node only changes what its content inherits.
    virtual Element* build(BuildContext& context, const BuildScope& scope) const;
    virtual Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const;
    // Sets the frames of the children for a size the element was given.
    virtual void arrange(Element& element, Size size, LayoutContext& context) const;
    // A vertical guide the view defines itself (a baseline, a custom guide),
    // from its top, at the given size.
    virtual std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                                LayoutContext& context) const;

    // Values animated between builds, after the frame.
    virtual void appendAnimatableData(const Element& element, std::vector<double>& out) const;
    virtual void draw(const Element& element, DrawContext& context) const;

    // Whether the view itself draws at a point of its own rect.
    virtual bool hitsContent(const Element& element, Point local) const;
    // How the children's coordinates map into this element's, for drawing
    // effects that move or scale them.
    virtual Transform childTransform(const Element& element, const double* values) const;
    // A clip on the children, in the element's coordinates.
    virtual std::optional<Path> childClip(const Element& element, Size size) const;

    // Scroll views: the visible rect in a child's coordinates while it is placed.
    virtual bool isScrollView() const { return false; }
    virtual std::optional<Rect> childVisibleRect(const Element& element, const Element& child) const;
    // Where the view with identity `key` among lazily built content would
    // stand, in the element's coordinates.
    virtual std::optional<Rect> rectOfIdentity(Element& element, const Key& key, LayoutContext& context) const;
    // Lazy containers build only the children in view.
    virtual bool buildsLazily() const { return false; }
    // A lazy list's rows, built or not, and which of them a built child is.
    virtual std::optional<std::size_t> rowCount() const { return std::nullopt; }
    virtual std::optional<std::size_t> rowIndex(const Element& element, const Element& child) const;

    // Controls: clicked, pressed through a shortcut or assistive technology.
    virtual bool isInteractive() const { return false; }
    virtual void activate(Element& element, Point local, InteractionContext& context) const;
    virtual bool tracksPress() const { return false; }

    // Texts: the text as laid out where the element is placed.
    virtual std::shared_ptr<const TextLayout> placedText(const Element& element) const;

    // What a test can find the view by.
    virtual std::string plainText(const Element& element) const;
    virtual std::string_view kindName() const = 0;
    virtual bool isSpacer() const { return false; }
    virtual bool isStack(Axis& axis) const;
};

}  // namespace tovira::kit
