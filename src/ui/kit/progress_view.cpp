/*
 * Draws the two progress indicators: a bar whose filled part follows a fraction, and a ring of
 * fading spokes that turns with the clock. The bar hands out its fraction as animatable data and
 * draws from the values the context gives back. The spinner keeps no state: it works out its
 * brightest spoke from the time and asks for another frame at each draw.
 */
#include "ui/kit/progress_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/kit/draw_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

constexpr double barHeight = 6;

class BarNode final : public Node {
public:
    // Clamping alone would let a NaN through, so anything not finite becomes 0 first: 0/0 gives an
    // empty bar, 1.7 a full one.
    explicit BarNode(double fraction) : fraction_(std::clamp(std::isfinite(fraction) ? fraction : 0, 0.0, 1.0)) {}

    Size sizeThatFits(Element&, ProposedSize proposal, LayoutContext&) const override {
        // The height ignores the offer; 120 stands in when no width is offered.
        return {proposal.width.value_or(120), barHeight};
    }

    void appendAnimatableData(const Element&, std::vector<double>& out) const override { out.push_back(fraction_); }

    void draw(const Element& element, DrawContext& context) const override {
        const Rect box = context.bounds(element);
        // This is the one number pushed by appendAnimatableData, and the two must stay in step.
        // Reading fraction_ here instead would bypass the animation.
        const double fraction = context.values(element)[0];
        context.add(draw::Fill{Path::roundedRect(box, box.height() / 2),
                               context.resolve(Paint(Color::controlFill().opacity(1.5)), element, box)});
        if (fraction > 0) {
            const Rect filled{box.origin, {box.width() * fraction, box.height()}};
            context.add(draw::Fill{Path::roundedRect(filled, box.height() / 2),
                                   context.resolve(Paint::tint(), element, box)});
        }
    }

    bool hitsContent(const Element&, Point) const override { return true; }
    std::string_view kindName() const override { return "progress"; }

private:
    double fraction_;
};

class SpinnerNode final : public Node {
public:
    Size sizeThatFits(Element& element, ProposedSize, LayoutContext&) const override {
        const double side = element.environment->controlSize == ControlSize::small ? 16 : 32;
        return {side, side};
    }

    void draw(const Element& element, DrawContext& context) const override {
        constexpr int spokes = 8;
        const Rect box = context.bounds(element);
        const double side = std::min(box.width(), box.height());
        const Point center{box.midX(), box.midY()};
        // The brightest spoke moves one place each eighth of a second.
        const int lead = static_cast<int>(std::floor(context.now() * spokes)) % spokes;
        const Rgba base = context.foreground(element, box).color;
        for (int i = 0; i < spokes; ++i) {
            const double angle = 2 * std::numbers::pi * i / spokes;
            // Each spoke is laid out at the top centre and then turned about the centre. With a
            // side of 32 it is 3.2 wide and 8.96 long.
            const Rect spoke{{center.x - side * 0.05, center.y - side / 2}, {side * 0.1, side * 0.28}};
            const Path path = Path::roundedRect(spoke, side * 0.05)
                                  .transformed(Transform::translation(center.x, center.y)
                                                   .concatenating(Transform::rotation(angle))
                                                   .concatenating(Transform::translation(-center.x, -center.y)));
            // Spokes fade with their distance behind the brightest one.
            const int behind = (lead - i + spokes) % spokes;
            // With the lead at 2, spoke 1 is 1 behind and gets 0.9 of the alpha; spoke 3 is (2 - 3
            // + 8) % 8 = 7 behind and gets 0.3. Adding the spoke count keeps the remainder from
            // going negative.
            Rgba color = base;
            color.alpha *= 1.0 - behind / 10.0;
            context.add(draw::Fill{path, ResolvedPaint{ResolvedPaint::Kind::color, color, {}, {}, {}, {}}});
        }
        // Each draw asks for the next, so the motion goes on just as long as the spinner is being
        // drawn.
        context.core().requestAnimationFrame();
    }

    std::string_view kindName() const override { return "spinner"; }
};

}  // namespace

View ProgressView(double fraction) { return View(std::make_shared<BarNode>(fraction)); }

View ProgressView() { return View(std::make_shared<SpinnerNode>()); }

}  // namespace tovira::kit
