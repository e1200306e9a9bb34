#include "ui/qt/painter_path.h"

#include <algorithm>

namespace tovira::qt {

namespace {

// How far along each edge a continuous corner of radius 1 reaches.
constexpr double reach = 1.52866483;

// One quarter of a continuous corner, as points in the corner's own unit
// frame: x along the edge the path arrives on, y along the edge it leaves
// on, both measured from the corner, in units of the radius.
struct CornerCurve {
    double x, y;
};
constexpr CornerCurve corner[] = {
    // From the end of the straight edge to the middle of the corner.
    {1.08849323, 0.0},        {0.86840689, 0.0},        {0.66993427, 0.06549600},
    {0.63149399, 0.07491100}, // a short straight stretch
    {0.37282392, 0.16905899}, {0.16906013, 0.37282401}, {0.07491176, 0.63149399},
    {0.06549600, 0.66993427}, // and back out, mirrored
    {0.0, 0.86840689},        {0.0, 1.08849323},        {0.0, reach},
};

}  // namespace

void addContinuousRoundedRect(QPainterPath& path, const QRectF& rect, double radiusX, double radiusY) {
    const double radius = std::min(radiusX, radiusY);
    const double half = std::min(rect.width(), rect.height()) / 2;
    if (radius <= 0) {
        path.addRect(rect);
        return;
    }
    if (radius * reach > half) {
        const double r = std::min(radius, half);
        path.addRoundedRect(rect, r, r);
        return;
    }
    // Each corner: where it is, the direction the path arrives from (towards
    // the corner) and the direction it leaves in, clockwise from the top left.
    struct Corner {
        QPointF at, arriving, leaving;
    };
    const Corner corners[] = {
        {rect.topRight(), {1, 0}, {0, 1}},
        {rect.bottomRight(), {0, 1}, {-1, 0}},
        {rect.bottomLeft(), {-1, 0}, {0, -1}},
        {rect.topLeft(), {0, -1}, {1, 0}},
    };
    auto point = [&](const Corner& c, CornerCurve p) { return c.at - c.arriving * (p.x * radius) + c.leaving * (p.y * radius); };
    path.moveTo(point(corners[3], {0, reach}));
    for (const Corner& c : corners) {
        path.lineTo(point(c, {reach, 0}));
        path.cubicTo(point(c, corner[0]), point(c, corner[1]), point(c, corner[2]));
        path.lineTo(point(c, corner[3]));
        path.cubicTo(point(c, corner[4]), point(c, corner[5]), point(c, corner[6]));
        path.lineTo(point(c, corner[7]));
        path.cubicTo(point(c, corner[8]), point(c, corner[9]), point(c, corner[10]));
    }
    path.closeSubpath();
}

QPainterPath toPainterPath(const kit::Path& source) {
    QPainterPath path;
    for (const auto& e : source.elements()) {
        using Kind = kit::Path::Element::Kind;
        const QRectF rect(e.rect.minX(), e.rect.minY(), e.rect.width(), e.rect.height());
        switch (e.kind) {
        case Kind::move: path.moveTo(e.to.x, e.to.y); break;
        case Kind::line: path.lineTo(e.to.x, e.to.y); break;
        case Kind::cubic: path.cubicTo(e.control1.x, e.control1.y, e.control2.x, e.control2.y, e.to.x, e.to.y); break;
        case Kind::close: path.closeSubpath(); break;
        case Kind::rect: path.addRect(rect); break;
        case Kind::roundedRect:
            if (e.style == kit::CornerStyle::continuous) {
                addContinuousRoundedRect(path, rect, e.radiusX, e.radiusY);
            } else {
                path.addRoundedRect(rect, e.radiusX, e.radiusY);
            }
            break;
        case Kind::ellipse: path.addEllipse(rect); break;
        }
    }
    return path;
}

}  // namespace tovira::qt

