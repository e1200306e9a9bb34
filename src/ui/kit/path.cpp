/*
 * Records outlines as a list of elements and answers geometric questions about them. Rectangles,
 * rounded rectangles and ellipses stay single elements for as long as possible; they are broken
 * into lines and cubics when a transform turns or skews them, or when polygons flattens the path.
 * Hit testing takes a direct formula for a path of one whole shape and otherwise counts the
 * polygon edges crossed by a ray.
 */
#include "ui/kit/path.h"

#include <algorithm>
#include <cmath>

namespace tovira::kit {

namespace {

// The control-point distance of a cubic quarter circle of radius 1.
constexpr double kappa = 0.5522847498307936;

// Starts at the left end of the top edge and goes right, down, left and up, one line and one cubic
// per corner. With radii of half the size the lines shrink to nothing and the result is an
// ellipse, which is how the callers convert one. For a radius of 10 the control points lie about
// 5.52 along the tangent from each end of the arc, so about 4.48 short of the corner.
void appendRoundedRectCurves(std::vector<Path::Element>& out, const Rect& r, double rx, double ry) {
    rx = std::clamp(rx, 0.0, r.width() / 2);
    ry = std::clamp(ry, 0.0, r.height() / 2);
    const double kx = rx * kappa;
    const double ky = ry * kappa;
    auto move = [&](Point p) { out.push_back({Path::Element::Kind::move, p, {}, {}, {}, 0, 0, {}}); };
    auto line = [&](Point p) { out.push_back({Path::Element::Kind::line, p, {}, {}, {}, 0, 0, {}}); };
    auto cubic = [&](Point c1, Point c2, Point p) {
        out.push_back({Path::Element::Kind::cubic, p, c1, c2, {}, 0, 0, {}});
    };
    move({r.minX() + rx, r.minY()});
    line({r.maxX() - rx, r.minY()});
    cubic({r.maxX() - rx + kx, r.minY()}, {r.maxX(), r.minY() + ry - ky}, {r.maxX(), r.minY() + ry});
    line({r.maxX(), r.maxY() - ry});
    cubic({r.maxX(), r.maxY() - ry + ky}, {r.maxX() - rx + kx, r.maxY()}, {r.maxX() - rx, r.maxY()});
    line({r.minX() + rx, r.maxY()});
    cubic({r.minX() + rx - kx, r.maxY()}, {r.minX(), r.maxY() - ry + ky}, {r.minX(), r.maxY() - ry});
    line({r.minX(), r.minY() + ry});
    cubic({r.minX(), r.minY() + ry - ky}, {r.minX() + rx - kx, r.minY()}, {r.minX() + rx, r.minY()});
    out.push_back({Path::Element::Kind::close, {}, {}, {}, {}, 0, 0, {}});
}

// True for scaling, mirroring and moving. A quarter turn fails the test, so it takes the route
// through lines or curves.
bool keepsAxes(const Transform& t) { return t.b == 0 && t.c == 0; }

// Two opposite corners are enough because the axes are kept. A mirroring swaps them, hence min and
// abs: x from 1 to 4 scaled by -2 gives -2 and -8, so the origin is -8 and the width 6.
Rect transformedRect(const Rect& r, const Transform& t) {
    const Point a = t.apply(r.origin);
    const Point b = t.apply({r.maxX(), r.maxY()});
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
}

}  // namespace

Path Path::rect(const Rect& rect) { return Path().addRect(rect); }

Path Path::roundedRect(const Rect& rect, double radius, CornerStyle style) {
    return Path().addRoundedRect(rect, radius, radius, style);
}

Path Path::ellipse(const Rect& rect) { return Path().addEllipse(rect); }

Path& Path::moveTo(Point point) {
    elements_.push_back({Element::Kind::move, point, {}, {}, {}, 0, 0, {}});
    return *this;
}

Path& Path::lineTo(Point point) {
    elements_.push_back({Element::Kind::line, point, {}, {}, {}, 0, 0, {}});
    return *this;
}

Path& Path::cubicTo(Point to, Point control1, Point control2) {
    elements_.push_back({Element::Kind::cubic, to, control1, control2, {}, 0, 0, {}});
    return *this;
}

Path& Path::close() {
    elements_.push_back({Element::Kind::close, {}, {}, {}, {}, 0, 0, {}});
    return *this;
}

Path& Path::addRect(const Rect& rect) {
    elements_.push_back({Element::Kind::rect, {}, {}, {}, rect, 0, 0, {}});
    return *this;
}

Path& Path::addRoundedRect(const Rect& rect, double radiusX, double radiusY, CornerStyle style) {
    // Each radius is limited by its own side: 30 on a 40 by 100 rect becomes 20 across and 30
    // down. The inner max keeps the upper bound from falling below 0, as clamp requires.
    radiusX = std::clamp(radiusX, 0.0, std::max(0.0, rect.width() / 2));
    radiusY = std::clamp(radiusY, 0.0, std::max(0.0, rect.height() / 2));
    // Without a radius on both axes the corners are square. Storing a plain rect also avoids a
    // division by zero in contains, which divides by both radii.
    if (radiusX == 0 || radiusY == 0) return addRect(rect);
    elements_.push_back({Element::Kind::roundedRect, {}, {}, {}, rect, radiusX, radiusY, style});
    return *this;
}

Path& Path::addEllipse(const Rect& rect) {
    elements_.push_back({Element::Kind::ellipse, {}, {}, {}, rect, 0, 0, {}});
    return *this;
}

Path& Path::addPath(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    return *this;
}

Path Path::transformed(const Transform& t) const {
    if (t.isIdentity()) return *this;
    Path out;
    out.elements_.reserve(elements_.size());
    for (const Element& e : elements_) {
        switch (e.kind) {
        case Element::Kind::move:
        case Element::Kind::line:
        case Element::Kind::cubic:
        case Element::Kind::close: {
            // The points a kind leaves unused are moved along too; bounds and polygons read just
            // those the kind needs.
            Element moved = e;
            moved.to = t.apply(e.to);
            moved.control1 = t.apply(e.control1);
            moved.control2 = t.apply(e.control2);
            out.elements_.push_back(moved);
            break;
        }
        case Element::Kind::rect:
            if (keepsAxes(t)) {
                out.addRect(transformedRect(e.rect, t));
            } else {
                // A turned or skewed rect no longer fits a Rect, so its four corners become a
                // closed outline, in the same order polygons uses.
                const Rect& r = e.rect;
                out.moveTo(t.apply(r.origin))
                    .lineTo(t.apply({r.maxX(), r.minY()}))
                    .lineTo(t.apply({r.maxX(), r.maxY()}))
                    .lineTo(t.apply({r.minX(), r.maxY()}))
                    .close();
            }
            break;
        case Element::Kind::roundedRect:
        case Element::Kind::ellipse:
            if (keepsAxes(t)) {
                Element scaled = e;
                scaled.rect = transformedRect(e.rect, t);
                // Radii are lengths, so a mirroring must not make them negative: 5 under a factor
                // of -2 becomes 10. They grow with the sides and so stay within half of them. An
                // ellipse has both at 0.
                scaled.radiusX = e.radiusX * std::abs(t.a);
                scaled.radiusY = e.radiusY * std::abs(t.d);
                out.elements_.push_back(scaled);
            } else {
                // The curves are made in the shape's own coordinates and then mapped. Moving the
                // control points of a cubic by an affine transform moves the whole curve exactly.
                std::vector<Element> curves;
                const bool ellipse = e.kind == Element::Kind::ellipse;
                appendRoundedRectCurves(curves, e.rect, ellipse ? e.rect.width() / 2 : e.radiusX,
                                        ellipse ? e.rect.height() / 2 : e.radiusY);
                for (Element& c : curves) {
                    c.to = t.apply(c.to);
                    c.control1 = t.apply(c.control1);
                    c.control2 = t.apply(c.control2);
                    out.elements_.push_back(c);
                }
            }
            break;
        }
    }
    return out;
}

// An empty path gives a zero rect at the origin. Control points can lie off the curve, so the
// result may be larger than what is drawn.
Rect Path::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto add = [&](Point p) {
        // The first point sets all four sides; starting from zero would stretch the box of a
        // distant path to the origin.
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            return;
        }
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    };
    for (const Element& e : elements_) {
        switch (e.kind) {
        case Element::Kind::move:
        case Element::Kind::line: add(e.to); break;
        case Element::Kind::cubic:
            add(e.control1);
            add(e.control2);
            add(e.to);
            break;
        case Element::Kind::close: break;
        case Element::Kind::rect:
        case Element::Kind::roundedRect:
        case Element::Kind::ellipse:
            add(e.rect.origin);
            add({e.rect.maxX(), e.rect.maxY()});
            break;
        }
    }
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

std::vector<std::vector<Point>> Path::polygons() const {
    std::vector<std::vector<Point>> result;
    std::vector<Point> current;
    auto flush = [&] {
        // Fewer than three points enclose no area and are dropped. The clear is needed in both
        // cases, as a moved-from vector has no promised content.
        if (current.size() > 2) result.push_back(std::move(current));
        current.clear();
    };
    auto addCurves = [&](const std::vector<Element>& curves) {
        for (const Element& c : curves) {
            if (c.kind == Element::Kind::move) {
                flush();
                current.push_back(c.to);
            } else if (c.kind == Element::Kind::line) {
                current.push_back(c.to);
            } else if (c.kind == Element::Kind::cubic) {
                // Copied, not referenced, since the push_back below may reallocate the vector. A
                // cubic with no point before it starts at its own end.
                const Point p0 = current.empty() ? c.to : current.back();
                constexpr int steps = 12;
                // Begins at 1 because the start point is already in the polygon; the last step has
                // s = 1 and lands on the end point. A rounded rect comes to 1 + 4 + 4 * 12 = 53
                // points.
                for (int i = 1; i <= steps; ++i) {
                    const double s = static_cast<double>(i) / steps;
                    const double u = 1 - s;
                    current.push_back({u * u * u * p0.x + 3 * u * u * s * c.control1.x +
                                           3 * u * s * s * c.control2.x + s * s * s * c.to.x,
                                       u * u * u * p0.y + 3 * u * u * s * c.control1.y +
                                           3 * u * s * s * c.control2.y + s * s * s * c.to.y});
                }
            } else if (c.kind == Element::Kind::close) {
                flush();
            }
        }
    };
    for (const Element& e : elements_) {
        switch (e.kind) {
        case Element::Kind::move:
        case Element::Kind::line:
        case Element::Kind::cubic:
        // The elements arrive one at a time, but the outline grows in current across the passes of
        // the loop.
        case Element::Kind::close: addCurves({e}); break;
        case Element::Kind::rect: {
            // A whole shape ends the outline in progress and forms a polygon of its own.
            flush();
            const Rect& r = e.rect;
            result.push_back({r.origin, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}});
            break;
        }
        case Element::Kind::roundedRect:
        case Element::Kind::ellipse: {
            flush();
            std::vector<Element> curves;
            const bool ellipse = e.kind == Element::Kind::ellipse;
            appendRoundedRectCurves(curves, e.rect, ellipse ? e.rect.width() / 2 : e.radiusX,
                                    ellipse ? e.rect.height() / 2 : e.radiusY);
            addCurves(curves);
            break;
        }
        }
    }
    // Keeps a last outline that was not closed; contains joins its ends, so it is filled all the
    // same.
    flush();
    return result;
}

bool Path::contains(Point p, FillRule rule) const {
    // Whole shapes first: most hit shapes are one of them.
    if (elements_.size() == 1) {
        // A single shape does not overlap itself, so the fill rule makes no difference here.
        const Element& e = elements_.front();
        if (e.kind == Element::Kind::rect) return e.rect.contains(p);
        if (e.kind == Element::Kind::ellipse) {
            const double rx = e.rect.width() / 2;
            const double ry = e.rect.height() / 2;
            if (rx <= 0 || ry <= 0) return false;
            // Scales the ellipse to a unit circle. In a 40 by 20 rect at the origin, (30, 15)
            // gives 0.5 and 0.5, sum of squares 0.5, inside; (38, 18) gives 0.9 and 0.8, sum 1.45,
            // outside.
            const double dx = (p.x - e.rect.midX()) / rx;
            const double dy = (p.y - e.rect.midY()) / ry;
            return dx * dx + dy * dy <= 1;
        }
        if (e.kind == Element::Kind::roundedRect) {
            if (!e.rect.contains(p)) return false;
            // The nearest point of the inner rect spanned by the corner centres. Beside a straight
            // edge one offset is 0, so only the corners cut anything off. With radii of 10 at the
            // origin, (3, 4) is measured from (10, 10): 0.49 + 0.36 = 0.85, inside.
            const double cx = std::clamp(p.x, e.rect.minX() + e.radiusX, e.rect.maxX() - e.radiusX);
            const double cy = std::clamp(p.y, e.rect.minY() + e.radiusY, e.rect.maxY() - e.radiusY);
            const double dx = (p.x - cx) / e.radiusX;
            const double dy = (p.y - cy) / e.radiusY;
            return dx * dx + dy * dy <= 1;
        }
    }
    int winding = 0;
    int crossings = 0;
    for (const auto& polygon : polygons()) {
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Point a = polygon[i];
            const Point b = polygon[(i + 1) % polygon.size()];
            // Counting a height equal to p.y as one side makes a vertex on the ray count once:
            // with p.y = 5 the edge from 0 to 5 is skipped and the one from 5 to 9 is taken. Level
            // edges are skipped too, so the division below cannot be by zero.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                // The ray runs to the right; an edge crossed with y growing adds 1 to the winding,
                // the other direction subtracts 1.
                if (x > p.x) {
                    ++crossings;
                    winding += b.y > a.y ? 1 : -1;
                }
            }
        }
    }
    // Inside two nested rects added with addRect, the ray gives winding 2 and two crossings:
    // filled under nonZero, a hole under evenOdd.
    return rule == FillRule::nonZero ? winding != 0 : (crossings % 2) == 1;
}

// Compares every field, including those the kind does not use. Paths are therefore equal when
// their elements match one by one, not when they merely cover the same area.
bool operator==(const Path::Element& a, const Path::Element& b) {
    return a.kind == b.kind && a.to == b.to && a.control1 == b.control1 && a.control2 == b.control2 &&
           a.rect == b.rect && a.radiusX == b.radiusX && a.radiusY == b.radiusY && a.style == b.style;
}

bool operator==(const Path& a, const Path& b) { return a.elements_ == b.elements_; }

}  // namespace tovira::kit
