/*
 * Lays children out in a row, a column or layers, and supplies the spacers and dividers that stand
 * between them. In rows and columns, both measuring and arranging first share out the length along
 * the axis and then line the children up across it on a common guide. Neither pass hands its
 * results to the other, so they agree only as long as children answer the same offer in the same
 * way. Spacers and dividers ask their parent which way it runs and size themselves to suit.
 */
#include "ui/kit/stack.h"

#include <algorithm>
#include <numeric>

#include "ui/kit/build_context.h"
#include "ui/kit/draw_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace {

constexpr std::uint64_t stackSalt = 0x4cf5ad432745937fULL;

class StackNode final : public Node {
public:
    enum class Kind { horizontal, vertical, layered };

    // Only a missing spacing becomes the default; an explicit 0 is kept.
    StackNode(Kind kind, Alignment alignment, std::optional<double> spacing, std::vector<View> children)
        : kind_(kind), alignment_(alignment), spacing_(spacing.value_or(defaultSpacing)),
          children_(std::move(children)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override {
        Element& element = context.makeElement(*this, scope);
        context.buildChildren(element, children_, stackSalt, scope);
        return &element;
    }

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override {
        // Without this return the unsigned count of gaps below would wrap round for an empty
        // stack.
        if (element.children.empty()) return {};
        if (kind_ == Kind::layered) return layeredSize(element, proposal, context);
        const Axis axis = kind_ == Kind::horizontal ? Axis::horizontal : Axis::vertical;
        const std::vector<Size> sizes = distribute(element, proposal.along(axis), proposal.across(axis), context);
        // There is one gap fewer than there are children: lengths of 40 and 60 with a spacing of 8
        // give 108.
        double along = spacing_ * static_cast<double>(sizes.size() - 1);
        for (const Size& s : sizes) along += s.along(axis);
        // The stack can be thicker than its thickest child. A child 20 high with its guide at 15
        // and one 30 high with its guide at 10 reach 15 before and 20 after the guide, 35 in all.
        const auto [before, after] = crossExtent(element, sizes, context);
        const double across = before + after;
        return axis == Axis::horizontal ? Size{along, across} : Size{across, along};
    }

    void arrange(Element& element, Size size, LayoutContext& context) const override {
        if (element.children.empty()) return;
        if (kind_ == Kind::layered) {
            arrangeLayered(element, size, context);
            return;
        }
        const Axis axis = kind_ == Kind::horizontal ? Axis::horizontal : Axis::vertical;
        // The final size counts as a new offer, so the children are shared out again and may
        // differ from the measuring pass.
        const std::vector<Size> sizes = distribute(element, size.along(axis), size.across(axis), context);
        const auto [before, after] = crossExtent(element, sizes, context);
        // The slack is negative when the children are thicker than the stack; centred children
        // then stick out on both sides.
        const double slack = size.across(axis) - (before + after);
        const double start = slack * crossFactor();
        double position = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            Element& child = *element.children[i];
            // Puts every child's guide on the same line. With a start of 0, a reach of 15 before
            // it and guides at 15 and 10, the children begin at 0 and 5.
            const double across = start + before - crossGuide(child, sizes[i], context);
            child.frame = axis == Axis::horizontal ? Rect{{position, across}, sizes[i]}
                                                   : Rect{{across, position}, sizes[i]};
            position += sizes[i].along(axis) + spacing_;
        }
    }

    // Reports the first baseline found among the children, in their order. It has to arrange them
    // for the given size first, because the answer needs their positions, so calling it overwrites
    // their frames. A baseline at 12 in a child placed at y = 8 gives 20.
    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                        LayoutContext& context) const override {
        if (guide != VerticalAlignment::firstTextBaseline) return std::nullopt;
        arrange(element, size, context);
        for (Element* child : element.children) {
            if (auto value = context.explicitGuide(*child, guide, child->frame.size)) {
                return *value + child->frame.minY();
            }
        }
        return std::nullopt;
    }

    // The axis is written only when the result is true, so callers must test the result before
    // they read it.
    bool isStack(Axis& axis) const override {
        if (kind_ == Kind::layered) return false;
        axis = kind_ == Kind::horizontal ? Axis::horizontal : Axis::vertical;
        return true;
    }

    std::string_view kindName() const override {
        switch (kind_) {
        case Kind::horizontal: return "hstack";
        case Kind::vertical: return "vstack";
        case Kind::layered: return "zstack";
        }
        return "stack";
    }

private:
    static ProposedSize proposal(Axis axis, std::optional<double> along, std::optional<double> across) {
        return axis == Axis::horizontal ? ProposedSize{along, across} : ProposedSize{across, along};
    }

    // Gives the children's sizes, in child order, for a length along the axis. Without a length
    // each child gets its ideal one. Otherwise each is measured at offers of zero and infinity,
    // and the length is handed out starting with the child that can stretch least. Both
    // sizeThatFits and arrange rely on this.
    std::vector<Size> distribute(Element& element, std::optional<double> along, std::optional<double> across,
                                 LayoutContext& context) const {
        const Axis axis = kind_ == Kind::horizontal ? Axis::horizontal : Axis::vertical;
        const std::size_t n = element.children.size();
        std::vector<Size> sizes(n);
        if (!along) {
            for (std::size_t i = 0; i < n; ++i) {
                sizes[i] = context.size(*element.children[i], proposal(axis, std::nullopt, across));
            }
            return sizes;
        }
        // Spacers yield: the other children share the length first, leaving
        // the spacers their minimum, and the spacers share what is left. A
        // child as long at the least as at the most it can be offered has
        // that length at any offer.
        struct Measure {
            Size least;
            double flexibility = 0;
            bool rigid = false;
        };
        std::vector<Measure> measures(n);
        std::vector<std::size_t> order;
        order.reserve(n);
        double reserved = 0;
        std::size_t spacers = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Element& child = *element.children[i];
            Measure& m = measures[i];
            m.least = context.size(child, proposal(axis, 0.0, across));
            if (child.node->isSpacer()) {
                // A spacer offered zero answers with its minimum, which is held back while the
                // other children take their turns.
                reserved += m.least.along(axis);
                ++spacers;
                continue;
            }
            const Size most = context.size(child, proposal(axis, infinity, across));
            m.flexibility = most.along(axis) - m.least.along(axis);
            // The whole sizes are compared, so a child that keeps its length but changes across
            // the axis is still measured at its real share.
            m.rigid = most == m.least;
            order.push_back(i);
        }
        // The least flexible go first so that what they decline passes to the rest. With 300 to
        // share, a child that stops at 50 is offered 150 and leaves 250 for one that stretches; in
        // the other order the second would take 150 and 100 would go unused. The stable sort keeps
        // equals in child order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return measures[a].flexibility < measures[b].flexibility;
        });
        for (std::size_t i = 0; i < n; ++i) {
            if (element.children[i]->node->isSpacer()) order.push_back(i);
        }
        // The gaps come off first: 300 with three children and a spacing of 8 leaves 284. This can
        // go below zero, which the share below allows for.
        double remaining = *along - spacing_ * static_cast<double>(n - 1);
        std::size_t left = order.size() - spacers;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t i = order[k];
            if (k == order.size() - spacers) {
                // The spacers' turn: what the others left is theirs.
                reserved = 0;
                // The count has run down to zero by now, so it must be set again before the next
                // division.
                left = spacers;
            }
            if (measures[i].rigid) {
                sizes[i] = measures[i].least;
            } else {
                // Take 284 remaining, a spacer with a minimum of 8 and two other children. The
                // first is offered (284 - 8) / 2 = 138; if it takes 50, the second is offered 226;
                // if that takes 100, the spacer is offered 134. The floor of 0 keeps an overfull
                // stack from offering negative lengths.
                const double share = std::max(0.0, (remaining - reserved) / static_cast<double>(left));
                sizes[i] = context.size(*element.children[i], proposal(axis, share, across));
            }
            remaining -= sizes[i].along(axis);
            --left;
        }
        return sizes;
    }

    // The part of the slack that goes before the children: none, half or all of it. Baseline
    // alignment keeps the group at the top, as top alignment does.
    double crossFactor() const {
        if (kind_ == Kind::horizontal) {
            switch (alignment_.vertical) {
            case VerticalAlignment::top:
            case VerticalAlignment::firstTextBaseline: return 0;
            case VerticalAlignment::center: return 0.5;
            case VerticalAlignment::bottom: return 1;
            }
        }
        switch (alignment_.horizontal) {
        case HorizontalAlignment::leading: return 0;
        case HorizontalAlignment::center: return 0.5;
        case HorizontalAlignment::trailing: return 1;
        }
        return 0.5;
    }

    double crossGuide(Element& child, Size size, LayoutContext& context) const {
        return kind_ == Kind::horizontal ? context.guide(child, alignment_.vertical, size)
                                         : context.guide(child, alignment_.horizontal, size);
    }

    // How far the children reach before and after the common guide.
    std::pair<double, double> crossExtent(Element& element, const std::vector<Size>& sizes,
                                          LayoutContext& context) const {
        const Axis axis = kind_ == Kind::horizontal ? Axis::horizontal : Axis::vertical;
        double before = 0;
        double after = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const double guide = crossGuide(*element.children[i], sizes[i], context);
            before = std::max(before, guide);
            after = std::max(after, sizes[i].across(axis) - guide);
        }
        return {before, after};
    }

    // How far the layered children reach on each side of the common guides,
    // each offered `offer`.
    struct Extent {
        double left = 0, right = 0, top = 0, bottom = 0;
        std::vector<Size> sizes;
    };
    // The sizes are kept in child order so that arrangeLayered can place the children without
    // measuring them again.
    Extent layeredExtent(Element& element, ProposedSize offer, LayoutContext& context) const {
        Extent extent;
        for (Element* child : element.children) {
            const Size s = context.size(*child, offer);
            extent.sizes.push_back(s);
            const double gx = context.guide(*child, alignment_.horizontal, s);
            const double gy = context.guide(*child, alignment_.vertical, s);
            extent.left = std::max(extent.left, gx);
            extent.right = std::max(extent.right, s.width - gx);
            extent.top = std::max(extent.top, gy);
            extent.bottom = std::max(extent.bottom, s.height - gy);
        }
        return extent;
    }

    Size layeredSize(Element& element, ProposedSize proposal, LayoutContext& context) const {
        const Extent e = layeredExtent(element, proposal, context);
        return {e.left + e.right, e.top + e.bottom};
    }

    void arrangeLayered(Element& element, Size size, LayoutContext& context) const {
        // Children are offered the final size, not the offer the stack was measured with. If a
        // stack offered nothing holds a fixed child of 100 by 40 and a plain shape, the shape
        // measures 10 by 10 at first, but is then offered 100 by 40 and fills it.
        const Extent e = layeredExtent(element, ProposedSize::exactly(size), context);
        const double fx = alignment_.horizontal == HorizontalAlignment::leading ? 0
                          : alignment_.horizontal == HorizontalAlignment::center ? 0.5 : 1;
        // Top and first baseline both come out as 0, which matches crossFactor.
        const double fy = alignment_.vertical == VerticalAlignment::center ? 0.5
                          : alignment_.vertical == VerticalAlignment::bottom ? 1 : 0;
        const double startX = (size.width - (e.left + e.right)) * fx;
        const double startY = (size.height - (e.top + e.bottom)) * fy;
        for (std::size_t i = 0; i < e.sizes.size(); ++i) {
            Element& child = *element.children[i];
            const double gx = context.guide(child, alignment_.horizontal, e.sizes[i]);
            const double gy = context.guide(child, alignment_.vertical, e.sizes[i]);
            // Here the guides meet at the largest reach to the left and above, so a child with a
            // smaller guide is moved right or down by the difference.
            child.frame = {{startX + e.left - gx, startY + e.top - gy}, e.sizes[i]};
        }
    }

    Kind kind_;
    Alignment alignment_;
    double spacing_;
    std::vector<View> children_;
};

// Takes up free length along the stack that holds it. Under any other parent, layers included, it
// takes whatever is offered on both axes.
class SpacerNode final : public Node {
public:
    explicit SpacerNode(std::optional<double> minLength) : minLength_(minLength.value_or(defaultSpacing)) {}

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext&) const override {
        Axis axis;
        if (!element.parent || !element.parent->node->isStack(axis)) {
            return {proposal.width.value_or(0), proposal.height.value_or(0)};
        }
        // The minimum holds even when less is offered. The stack depends on this: it offers zero
        // to learn how much to reserve. With no offer the spacer takes just its minimum.
        const double along = std::max(minLength_, proposal.along(axis).value_or(minLength_));
        // The zero across the axis keeps a spacer from making its stack thicker.
        return axis == Axis::horizontal ? Size{along, 0} : Size{0, along};
    }

    bool isSpacer() const override { return true; }
    std::string_view kindName() const override { return "spacer"; }

private:
    double minLength_;
};

// A line one unit thick that runs across its stack: upright in a row, level in a column and under
// any other parent. Its length follows the offer and is zero when there is none.
class DividerNode final : public Node {
public:
    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext&) const override {
        if (vertical(element)) return {1, proposal.height.value_or(0)};
        return {proposal.width.value_or(0), 1};
    }

    void draw(const Element& element, DrawContext& context) const override {
        const Rect box = context.bounds(element);
        context.add(draw::Fill{Path::rect(box), context.resolve(Paint(Color::separator()), element, box)});
    }

    bool hitsContent(const Element&, Point) const override { return true; }
    std::string_view kindName() const override { return "divider"; }

private:
    static bool vertical(const Element& element) {
        Axis axis;
        // The order of the tests matters: isStack sets the axis only when it returns true, so the
        // comparison has to come last.
        return element.parent && element.parent->node->isStack(axis) && axis == Axis::horizontal;
    }
};

}  // namespace

// A row reads only the vertical half of its alignment, so the horizontal half is a filler; a
// column does the reverse.
View HStack(HStackOptions options, std::vector<View> children) {
    return View(std::make_shared<StackNode>(StackNode::Kind::horizontal,
                                            Alignment{HorizontalAlignment::center, options.alignment},
                                            options.spacing, std::move(children)));
}

View HStack(std::vector<View> children) { return HStack(HStackOptions{}, std::move(children)); }

View VStack(VStackOptions options, std::vector<View> children) {
    return View(std::make_shared<StackNode>(StackNode::Kind::vertical,
                                            Alignment{options.alignment, VerticalAlignment::center}, options.spacing,
                                            std::move(children)));
}

View VStack(std::vector<View> children) { return VStack(VStackOptions{}, std::move(children)); }

View ZStack(ZStackOptions options, std::vector<View> children) {
    // Layers have no gaps, and the layered paths never read the spacing.
    return View(std::make_shared<StackNode>(StackNode::Kind::layered, options.alignment, 0.0, std::move(children)));
}

View ZStack(std::vector<View> children) { return ZStack(ZStackOptions{}, std::move(children)); }

View Spacer(std::optional<double> minLength) { return View(std::make_shared<SpacerNode>(minLength)); }

View Divider() { return View(std::make_shared<DividerNode>()); }

}  // namespace tovira::kit
