/*
 * Draws a shape with an optional fill and an optional stroke, and answers pointer hits from the
 * same geometry. A node with neither paint is filled with the inherited foreground, which is what
 * a bare shape view shows. The fill and stroke calls each make a new node from the stored shape
 * with that one paint, and leave the view they are called on as it was.
 */
#include "ui/kit/shape_view.h"

#include "ui/kit/draw_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace {

class ShapeNode final : public Node {
public:
    struct StrokeSpec {
        Paint paint;
        StrokeStyle style;
        // True keeps the whole line within the shape's edge; false centres it on the edge.
        bool inside = false;
    };

    ShapeNode(Shape shape, std::optional<Paint> fill, FillRule rule, std::optional<StrokeSpec> stroke)
        : shape_(std::move(shape)), fill_(std::move(fill)), rule_(rule), stroke_(std::move(stroke)) {}

    Size sizeThatFits(Element&, ProposedSize proposal, LayoutContext&) const override {
        return proposal.replacingUnspecified({10, 10});
    }

    // Pushes four numbers for each solid colour, the fill before the stroke, and nothing for other
    // kinds of paint. draw reads them back by position, so both must keep the same order and the
    // same conditions.
    void appendAnimatableData(const Element& element, std::vector<double>& out) const override {
        auto add = [&](const std::optional<Paint>& paint) {
            if (!paint || paint->kind() != Paint::Kind::color) return;
            const Rgba c = element.environment->resolve(paint->color());
            out.insert(out.end(), {c.red, c.green, c.blue, c.alpha});
        };
        add(fill_);
        if (stroke_) add(stroke_->paint);
    }

    void draw(const Element& element, DrawContext& context) const override {
        const Rect box = context.bounds(element);
        const double* values = context.values(element);
        // Each call with a solid colour moves the cursor on by four, so this must run once for
        // each paint, the fill first. A missing paint uses the foreground and leaves the cursor
        // alone, as it pushed no values.
        auto paintOf = [&](const std::optional<Paint>& paint) {
            if (!paint) return context.foreground(element, box);
            ResolvedPaint resolved = context.resolve(*paint, element, box);
            if (paint->kind() == Paint::Kind::color) {
                resolved.color = {values[0], values[1], values[2], values[3]};
                values += 4;
            }
            return resolved;
        };
        if (fill_ || !stroke_) {
            ResolvedPaint paint = paintOf(fill_);
            // A fully clear solid colour adds nothing to the drawing, yet hitsContent still counts
            // the shape as filled. A clear shape can therefore serve as an unseen target for the
            // pointer.
            if (paint.kind != ResolvedPaint::Kind::color || paint.color.alpha > 0) {
                context.add(draw::Fill{shape_.path(box), std::move(paint), rule_});
            }
        }
        if (stroke_) {
            ResolvedPaint paint = paintOf(stroke_->paint);
            const Shape outline = stroke_->inside ? shape_.inset(stroke_->style.lineWidth / 2) : shape_;
            context.add(draw::Stroke{outline.path(box), std::move(paint), stroke_->style});
        }
    }

    bool hitsContent(const Element& element, Point local) const override {
        const Rect box{{0, 0}, element.frame.size};
        if (fill_ || !stroke_) return shape_.path(box).contains(local, rule_);
        // A line drawn round a shape takes the pointer on the line only, so
        // that a border laid over controls leaves them to be clicked.
        const double width = stroke_->style.lineWidth;
        const Shape outer = stroke_->inside ? shape_ : shape_.inset(-width / 2);
        const Shape inner = stroke_->inside ? shape_.inset(width) : shape_.inset(width / 2);
        return outer.path(box).contains(local) && !inner.path(box).contains(local);
    }

    std::string_view kindName() const override { return "shape"; }

private:
    Shape shape_;
    std::optional<Paint> fill_;
    FillRule rule_;
    std::optional<StrokeSpec> stroke_;
};

}  // namespace

// The base is initialised before the member, so the node gets its copy first and the move comes
// last.
ShapeView::ShapeView(Shape shape)
    : View(std::make_shared<ShapeNode>(shape, std::nullopt, FillRule::nonZero, std::nullopt)),
      shape_(std::move(shape)) {}

View ShapeView::fill(const Paint& paint, FillRule rule) const {
    return View(std::make_shared<ShapeNode>(shape_, paint, rule, std::nullopt));
}

View ShapeView::stroke(const Paint& paint, double lineWidth) const {
    StrokeStyle style;
    style.lineWidth = lineWidth;
    return stroke(paint, style);
}

View ShapeView::stroke(const Paint& paint, StrokeStyle style) const {
    return View(std::make_shared<ShapeNode>(shape_, std::nullopt, FillRule::nonZero,
                                            ShapeNode::StrokeSpec{paint, std::move(style), false}));
}

View ShapeView::strokeBorder(const Paint& paint, double lineWidth) const {
    StrokeStyle style;
    style.lineWidth = lineWidth;
    return View(std::make_shared<ShapeNode>(shape_, std::nullopt, FillRule::nonZero,
                                            ShapeNode::StrokeSpec{paint, std::move(style), true}));
}

}  // namespace tovira::kit
