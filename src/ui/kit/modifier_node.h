#pragma once

#include "ui/kit/build_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// A node that wraps one view: by default it takes its content's size, places
// it over its whole rect and passes its guides on.
class ModifierNode : public Node {
public:
    explicit ModifierNode(View content) : content_(std::move(content)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override;
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    void arrange(Element& element, Size size, LayoutContext& context) const override;
    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                        LayoutContext& context) const override;

    const View& content() const { return content_; }

protected:
    static Element* child(const Element& element) {
        return element.children.empty() ? nullptr : element.children.front();
    }

    View content_;
};

// Which child of a two-view modifier (a background, an overlay, a mask, an
// inset) is the content and which the second view; either may be empty.
struct ChildRoles final : ElementExtra {
    Element* main = nullptr;
    Element* second = nullptr;
};

inline ChildRoles& roles(const Element& element) { return static_cast<ChildRoles&>(*element.extra); }

inline void setRoles(Element& element, Element* main, Element* second) {
    auto r = std::make_unique<ChildRoles>();
    r->main = main;
    r->second = second;
    element.extra = std::move(r);
}

// A node that only attaches something to the view it wraps (an identifier,
// a tooltip, a lifecycle action) or changes what it inherits: it makes no
// element of its own.
class TransparentModifierNode : public Node {
public:
    explicit TransparentModifierNode(View content) : content_(std::move(content)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override;
    std::string_view kindName() const override { return "modifier"; }

protected:
    // Changes the scope the content is built in.
    virtual void adjust(BuildContext& context, BuildScope& scope) const;
    // Attaches to the content's element.
    virtual void attach(Element& element) const;

    View content_;
};

}  // namespace tovira::kit
