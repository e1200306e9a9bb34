#pragma once

#include <vector>

#include "ui/kit/geometry.h"

namespace tovira::kit {

enum class FillRule { nonZero, evenOdd };

// A corner of a rounded rectangle: circular, or continuous (the curvature
// eases into the straight edges, as on the desktop's own rounded shapes).
enum class CornerStyle { circular, continuous };

// An outline made of lines and cubic curves, with rectangles, rounded
// rectangles and ellipses kept whole so that a painter draws them exactly.
class Path {
public:
    struct Element {
        enum class Kind { move, line, cubic, close, rect, roundedRect, ellipse };
        Kind kind;
        // move, line: `to`; cubic: `control1`, `control2`, `to`.
        Point to;
        Point control1;
        Point control2;
        // rect, roundedRect, ellipse.
        Rect rect;
        double radiusX = 0;
        double radiusY = 0;
        CornerStyle style = CornerStyle::circular;
    };

    Path() = default;
    static Path rect(const Rect& rect);
    static Path roundedRect(const Rect& rect, double radius, CornerStyle style = CornerStyle::continuous);
    static Path ellipse(const Rect& rect);

    Path& moveTo(Point point);
    Path& lineTo(Point point);
    Path& cubicTo(Point to, Point control1, Point control2);
    Path& close();
    Path& addRect(const Rect& rect);
    Path& addRoundedRect(const Rect& rect, double radiusX, double radiusY, CornerStyle style);
    Path& addEllipse(const Rect& rect);
    Path& addPath(const Path& other);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

    // The path with every point moved by `transform`; rounded shapes turn
    // into curves under a rotation.
    Path transformed(const Transform& transform) const;
    Path offsetBy(double dx, double dy) const { return transformed(Transform::translation(dx, dy)); }
    // The smallest rect holding every point, control points included.
    Rect bounds() const;
    // Whether a point lies inside the filled path.
    bool contains(Point point, FillRule rule = FillRule::nonZero) const;

    friend bool operator==(const Path& a, const Path& b);

private:
    // The outline as closed polygons, curves flattened.
    std::vector<std::vector<Point>> polygons() const;

    std::vector<Element> elements_;
};

bool operator==(const Path::Element& a, const Path::Element& b);

}  // namespace tovira::kit
