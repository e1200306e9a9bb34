#pragma once

#include "ui/kit/paint.h"
#include "ui/kit/shape.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// A shape as a view: it takes the whole size offered to it and draws its
// outline in that rect, filled with the foreground unless told otherwise.
class ShapeView : public View {
public:
    ShapeView(Shape shape);

    View fill(const Paint& paint, FillRule rule = FillRule::nonZero) const;
    View stroke(const Paint& paint, double lineWidth = 1) const;
    View stroke(const Paint& paint, StrokeStyle style) const;
    // A stroke drawn inside the shape's edge, so nothing of it lies outside.
    View strokeBorder(const Paint& paint, double lineWidth = 1) const;
    ShapeView inset(double amount) const { return ShapeView(shape_.inset(amount)); }

    const Shape& shape() const { return shape_; }
    operator const Shape&() const { return shape_; }

private:
    Shape shape_;
};

inline ShapeView Rectangle() { return ShapeView(Shape::rectangle()); }
inline ShapeView RoundedRectangle(double cornerRadius, CornerStyle style = CornerStyle::continuous) {
    return ShapeView(Shape::roundedRectangle(cornerRadius, style));
}
inline ShapeView Capsule(CornerStyle style = CornerStyle::continuous) { return ShapeView(Shape::capsule(style)); }
inline ShapeView Circle() { return ShapeView(Shape::circle()); }
inline ShapeView Ellipse() { return ShapeView(Shape::ellipse()); }
// A solid colour filling the space offered.
inline View ColorView(const Paint& paint) { return Rectangle().fill(paint); }

}  // namespace tovira::kit
