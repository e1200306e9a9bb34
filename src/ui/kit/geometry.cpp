/*
 * Computes rect overlap and union from their edges, and builds and inverts transforms in the
 * coefficient layout that Transform::apply reads.
 */
#include "ui/kit/geometry.h"

namespace tovira::kit {

Rect Rect::intersection(const Rect& other) const {
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // Rects that are apart or only touch give a zero size, not a negative one: spans 0–10 and
    // 20–30 have x0 = 20 and x1 = 10.
    if (x1 <= x0 || y1 <= y0) return {{x0, y0}, {0, 0}};
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

Rect Rect::united(const Rect& other) const {
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    return {{x0, y0}, {std::max(maxX(), other.maxX()) - x0, std::max(maxY(), other.maxY()) - y0}};
}

Transform Transform::rotation(double radians) {
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    // As y grows downwards, a positive angle turns clockwise on screen.
    return {cosine, sine, -sine, cosine, 0, 0};
}

std::optional<Transform> Transform::inverted() const {
    const double determinant = a * d - b * c;
    // A scale by zero, for instance, cannot be undone.
    if (determinant == 0 || !std::isfinite(determinant)) return std::nullopt;
    const double ia = d / determinant;
    const double ib = -b / determinant;
    const double ic = -c / determinant;
    const double id = a / determinant;
    // The offset is undone through the inverted matrix: scale 2 with tx 10 gives ia 0.5 and tx −5.
    return Transform{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

}  // namespace tovira::kit
