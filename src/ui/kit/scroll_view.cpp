/*
 * Lays one child out at its ideal length along the scroll axis, shifts it by a stored offset and
 * clips it to the space taken. The offset and the measured sizes live in runtime state kept by
 * element id in the tree's core, not in the node. Arranging writes that state and places the
 * child, and drawing reads it for the indicator, so layout has to come before drawing.
 */
#include "ui/kit/scroll_view.h"

#include <algorithm>

#include "ui/kit/draw_context.h"
#include "ui/kit/modifier_node.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

constexpr double indicatorThickness = 6;
constexpr double indicatorInset = 2;
// Keeps the thumb from shrinking to nothing when the content is very long.
constexpr double shortestIndicator = 20;

class ScrollNode final : public ModifierNode {
public:
    ScrollNode(View content, ScrollViewOptions options) : ModifierNode(std::move(content)), options_(options) {}

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override {
        Element* inner = child(element);
        const Size content = inner ? context.size(*inner, contentProposal(proposal)) : Size{};
        // A finite offer is taken as it is; a missing or infinite one falls back to the content.
        // With content 900 long, an offer of 300 gives 300 and an infinite offer gives 900.
        auto pick = [](std::optional<double> offered, double fallback) {
            return offered && std::isfinite(*offered) ? *offered : fallback;
        };
        return {pick(proposal.width, content.width), pick(proposal.height, content.height)};
    }

    void arrange(Element& element, Size size, LayoutContext& context) const override {
        Element* inner = child(element);
        auto& state = context.core().runtime<detail::ScrollState>(element.id);
        state.viewport = size;
        if (!inner) return;
        const Size content = context.size(*inner, contentProposal(ProposedSize::exactly(size)));
        state.content = content;
        // Content 900 long in a viewport of 300 can scroll from 0 to 600. The floor of 0 keeps the
        // clamp's range valid when the content is the shorter one.
        const Point limit{std::max(0.0, content.width - size.width), std::max(0.0, content.height - size.height)};
        // Clamping at every layout pulls the offset back when content shrinks: at 600, with the
        // content now 500 long in a viewport of 300, it becomes 200.
        state.offset = {std::clamp(state.offset.x, 0.0, limit.x), std::clamp(state.offset.y, 0.0, limit.y)};
        const double now = context.core().now();
        // A finished animation is dropped before the position is asked for; a running one is
        // reported to the core.
        if (state.animation) {
            if (state.animation->animation.progress(now - state.animation->start).finished) {
                state.animation.reset();
            } else {
                context.core().noteScrollAnimating();
            }
        }
        // The indicator asks for the position the same way, so thumb and content stay together
        // during an animation.
        const Point shown = state.presented(now);
        const bool vertical = options_.axis == Axis::vertical;
        // Content narrower than the scroll view across its axis is centred.
        const double x = vertical ? (size.width - content.width) / 2 : -shown.x;
        const double y = vertical ? -shown.y : (size.height - content.height) / 2;
        inner->frame = {{x, y}, content};
    }

    // This is the viewport seen from the child: a child placed at y = -120 is visible from its own
    // y = 120 on.
    std::optional<Rect> childVisibleRect(const Element& element, const Element& child) const override {
        return Rect{{-child.frame.minX(), -child.frame.minY()}, element.frame.size};
    }

    std::optional<Path> childClip(const Element&, Size size) const override { return Path::rect({{0, 0}, size}); }

    void draw(const Element& element, DrawContext& context) const override {
        const Rect box = context.bounds(element);
        context.add(draw::ClipBegin{Path::rect(box)});
        const auto outer = context.visibleArea();
        // Inside nested scroll views, children see the overlap of both areas. The outer area is
        // put back after they are drawn, so later siblings are not affected.
        context.setVisibleArea(outer ? outer->intersection(box) : box);
        context.drawChildren(element);
        context.setVisibleArea(outer);
        context.add(draw::ClipEnd{});
        // Drawn after the clip ends and after the children, so the thumb lies over the content.
        if (options_.showsIndicators) drawIndicator(element, box, context);
    }

    bool isScrollView() const override { return true; }
    std::string_view kindName() const override { return "scrollView"; }

private:
    ProposedSize contentProposal(ProposedSize proposal) const {
        if (options_.axis == Axis::vertical) return {proposal.width, std::nullopt};
        return {std::nullopt, proposal.height};
    }

    void drawIndicator(const Element& element, const Rect& box, DrawContext& context) const {
        auto& state = context.core().runtime<detail::ScrollState>(element.id);
        const bool vertical = options_.axis == Axis::vertical;
        const double viewport = vertical ? state.viewport.height : state.viewport.width;
        const double content = vertical ? state.content.height : state.content.width;
        // The half unit of tolerance keeps rounding from bringing up an indicator. Past this test
        // the content is longer than the viewport, so the divisions below never divide by zero.
        if (content <= viewport + 0.5 || viewport <= 0) return;
        const Point shown = state.presented(context.now());
        const double offset = vertical ? shown.y : shown.x;
        const double track = viewport - 2 * indicatorInset;
        // With a viewport of 300 and content of 900 the track is 296 and the thumb about 98.7
        // long. At an offset of 300, half of the 600 that can be scrolled, it starts at 2 + 197.3
        // / 2, about 100.7.
        const double length = std::max(shortestIndicator, track * viewport / content);
        const double start = indicatorInset + (track - length) * std::clamp(offset / (content - viewport), 0.0, 1.0);
        const Rect thumb = vertical ? Rect{{box.maxX() - indicatorInset - indicatorThickness, box.minY() + start},
                                           {indicatorThickness, length}}
                                    : Rect{{box.minX() + start, box.maxY() - indicatorInset - indicatorThickness},
                                           {length, indicatorThickness}};
        context.add(draw::Fill{Path::roundedRect(thumb, indicatorThickness / 2),
                               context.resolve(Paint(Color::secondaryLabel().opacity(0.6)), element, box)});
    }

    ScrollViewOptions options_;
};

}  // namespace

View ScrollView(View content, ScrollViewOptions options) {
    return View(std::make_shared<ScrollNode>(std::move(content), options));
}

}  // namespace tovira::kit
