/*
 * Shows one view out of several, found by measuring them in order against the length on offer. The
 * built alternatives are kept in the element's extra, while its children are cut down to the
 * winner at each arrange. Measuring, arranging and guides all go through the same choice, so they
 * agree as long as they are asked about the same length.
 */
#include "ui/kit/view_that_fits.h"

#include "ui/kit/build_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/layout_modifiers.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace {

constexpr std::uint64_t alternativeSalt = 0x0b4611a6e2a3c5d1ULL;

// Every alternative built; the children hold only the one shown.
struct Alternatives final : ElementExtra {
    std::vector<Element*> all;
};

class FitsNode final : public Node {
public:
    FitsNode(Axis axis, std::vector<View> alternatives) : axis_(axis), alternatives_(std::move(alternatives)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override {
        Element& element = context.makeElement(*this, scope);
        context.buildChildren(element, alternatives_, alternativeSalt, scope);
        auto alternatives = std::make_unique<Alternatives>();
        alternatives->all = element.children;
        element.extra = std::move(alternatives);
        return &element;
    }

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override {
        Element* chosen = choose(element, proposal, context);
        return chosen ? context.size(*chosen, proposal) : Size{};
    }

    void arrange(Element& element, Size size, LayoutContext& context) const override {
        Element* chosen = choose(element, ProposedSize::exactly(size), context);
        // The tree places whatever is in the children once arrange returns. The choice is made
        // anew from the full list, so a new size can switch alternatives without a build.
        element.children.clear();
        if (!chosen) return;
        const Size shown = context.size(*chosen, ProposedSize::exactly(size));
        chosen->frame = {aligned(shown, size, Alignment::center()), shown};
        element.children.push_back(chosen);
    }

    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                        LayoutContext& context) const override {
        Element* chosen = choose(element, ProposedSize::exactly(size), context);
        return chosen ? context.explicitGuide(*chosen, guide, size) : std::nullopt;
    }

    std::string_view kindName() const override { return "viewThatFits"; }

private:
    Element* choose(Element& element, ProposedSize proposal, LayoutContext& context) const {
        const auto& all = static_cast<const Alternatives&>(*element.extra).all;
        if (all.empty()) return nullptr;
        const std::optional<double> offered = proposal.along(axis_);
        for (Element* child : all) {
            // Leaving the length along the axis open asks for the ideal one. With ideal lengths
            // 300, 200 and 100, an offer of 250 picks the second and an offer of 50 falls through
            // to the last.
            ProposedSize ideal = proposal;
            if (axis_ == Axis::horizontal) ideal.width.reset(); else ideal.height.reset();
            const double length = context.size(*child, ideal).along(axis_);
            // With no length offered the first one wins; the small tolerance absorbs rounding in
            // sums of lengths.
            if (!offered || length <= *offered + 1e-9) return child;
        }
        return all.back();
    }

    Axis axis_;
    std::vector<View> alternatives_;
};

}  // namespace

View ViewThatFits(Axis axis, std::vector<View> alternatives) {
    return View(std::make_shared<FitsNode>(axis, std::move(alternatives)));
}

}  // namespace tovira::kit
