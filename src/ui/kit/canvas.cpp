/*
 * Lets a view paint itself through a closure. Drawing the canvas node makes a short-lived graphics
 * context whose transform starts at the node's window position, and hands it to the closure with
 * the node's size. Each fill or stroke moves its path into window coordinates, resolves its paint
 * there and appends one command to the drawing list.
 */
#include "ui/kit/canvas.h"

#include <cmath>

#include "ui/kit/draw_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace {

class CanvasNode final : public Node {
public:
    explicit CanvasNode(std::function<void(GraphicsContext&, Size)> draw) : draw_(std::move(draw)) {}

    Size sizeThatFits(Element&, ProposedSize proposal, LayoutContext&) const override {
        return proposal.replacingUnspecified({10, 10});
    }

    void draw(const Element& element, DrawContext& context) const override {
        const Rect box = context.bounds(element);
        // Holds references to the draw context and the element, so the closure must not keep it
        // after returning.
        GraphicsContext graphics(context, element, box);
        draw_(graphics, box.size);
    }

    bool hitsContent(const Element&, Point) const override { return true; }
    std::string_view kindName() const override { return "canvas"; }

private:
    std::function<void(GraphicsContext&, Size)> draw_;
};

}  // namespace

GraphicsContext::GraphicsContext(DrawContext& context, const Element& element, Rect bounds)
    : context_(context), element_(element), transform_(Transform::translation(bounds.minX(), bounds.minY())) {}

ResolvedPaint GraphicsContext::resolved(const Paint& paint, const Path& path) const {
    // The box is that of the placed path, not of the canvas, so a gradient is laid out over each
    // shape separately.
    ResolvedPaint out = context_.resolve(paint, element_, path.bounds());
    out.color.alpha *= opacity_;
    for (auto& stop : out.stops) stop.color.alpha *= opacity_;
    return out;
}

void GraphicsContext::fill(const Path& path, const Paint& paint, FillRule rule) {
    Path placed = path.transformed(transform_);
    ResolvedPaint color = resolved(paint, placed);
    context_.add(draw::Fill{std::move(placed), std::move(color), rule});
}

void GraphicsContext::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    Path placed = path.transformed(transform_);
    ResolvedPaint color = resolved(paint, placed);
    StrokeStyle scaled = style;
    // Line widths scale with the drawing, as the path's points do.
    const double factor = std::sqrt(std::abs(transform_.a * transform_.d - transform_.b * transform_.c));
    scaled.lineWidth *= factor;
    for (double& d : scaled.dash) d *= factor;
    context_.add(draw::Stroke{std::move(placed), std::move(color), std::move(scaled)});
}

void GraphicsContext::translateBy(double dx, double dy) {
    // The new step applies to points before the earlier ones, so after scaleBy(2, 2) a
    // translateBy(10, 0) moves the drawing by 20 points.
    transform_ = transform_.concatenating(Transform::translation(dx, dy));
}

void GraphicsContext::scaleBy(double sx, double sy) { transform_ = transform_.concatenating(Transform::scale(sx, sy)); }

View Canvas(std::function<void(GraphicsContext&, Size)> draw) {
    return View(std::make_shared<CanvasNode>(std::move(draw)));
}

}  // namespace tovira::kit
