/*
 * Makes shape values and turns them into paths; a shape holds its kind and measures, and the
 * outline is worked out afresh for each rect it is fitted to.
 */
#include "ui/kit/shape.h"

#include <algorithm>

namespace tovira::kit {

Shape Shape::roundedRectangle(double cornerRadius, CornerStyle style) {
    Shape shape(Kind::roundedRectangle);
    shape.cornerRadius_ = cornerRadius;
    shape.style_ = style;
    return shape;
}

Shape Shape::capsule(CornerStyle style) {
    Shape shape(Kind::capsule);
    shape.style_ = style;
    return shape;
}

// Insets add up, so 2 and then 3 gives 5; a negative amount makes the outline larger.
Shape Shape::inset(double amount) const {
    Shape shape = *this;
    shape.inset_ += amount;
    return shape;
}

Path Shape::path(const Rect& bounds) const {
    const Rect r = bounds.insetBy(inset_, inset_);
    switch (kind_) {
    case Kind::rectangle: return Path::rect(r);
    case Kind::roundedRectangle:
        // The radius shrinks with the inset to keep the curves parallel: radius 5 inset by 2 gives
        // 3, inset by 8 gives square corners.
        return Path::roundedRect(r, std::max(0.0, cornerRadius_ - inset_), style_);
    case Kind::capsule: return Path::roundedRect(r, std::min(r.width(), r.height()) / 2, style_);
    case Kind::circle: {
        const double side = std::max(0.0, std::min(r.width(), r.height()));
        return Path::ellipse({{r.midX() - side / 2, r.midY() - side / 2}, {side, side}});
    }
    case Kind::ellipse: return Path::ellipse(r);
    case Kind::custom: return (*path_)(r);
    }
    return {};
}

}  // namespace tovira::kit
