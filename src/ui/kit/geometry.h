#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tovira::kit {

// Lengths are points; x grows to the right and y downwards, the origin at
// the top left of the window.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class Axis { horizontal, vertical };

struct Point {
    double x = 0;
    double y = 0;

    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    constexpr double along(Axis axis) const { return axis == Axis::horizontal ? width : height; }
    constexpr double across(Axis axis) const { return axis == Axis::horizontal ? height : width; }
    friend constexpr bool operator==(Size, Size) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }

    // Edges count as inside on the top and left, outside on the bottom and
    // right, so two rects that touch never both contain a point.
    constexpr bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    constexpr bool intersects(const Rect& other) const {
        return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() && other.minY() < maxY();
    }
    constexpr Rect offsetBy(double dx, double dy) const { return {{origin.x + dx, origin.y + dy}, size}; }
    // A negative amount grows the rect.
    constexpr Rect insetBy(double dx, double dy) const {
        return {{origin.x + dx, origin.y + dy}, {size.width - 2 * dx, size.height - 2 * dy}};
    }
    Rect intersection(const Rect& other) const;
    Rect united(const Rect& other) const;

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Which edges a padding applies to.
enum class Edges : std::uint8_t {
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    horizontal = leading | trailing,
    vertical = top | bottom,
    all = top | leading | bottom | trailing,
};
constexpr Edges operator|(Edges a, Edges b) {
    return static_cast<Edges>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool contains(Edges set, Edges edge) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(edge)) != 0;
}

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static constexpr EdgeInsets on(Edges edges, double length) {
        return {contains(edges, Edges::top) ? length : 0, contains(edges, Edges::leading) ? length : 0,
                contains(edges, Edges::bottom) ? length : 0, contains(edges, Edges::trailing) ? length : 0};
    }
    constexpr double horizontal() const { return leading + trailing; }
    constexpr double vertical() const { return top + bottom; }
    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// A point in a rect's own unit square: (0, 0) top leading, (1, 1) bottom trailing.
struct UnitPoint {
    double x = 0.5;
    double y = 0.5;

    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }

    constexpr Point in(const Rect& rect) const {
        return {rect.minX() + x * rect.width(), rect.minY() + y * rect.height()};
    }
    friend constexpr bool operator==(UnitPoint, UnitPoint) = default;
};

// What a parent offers a child: a length per axis, or none when the parent
// asks for the child's ideal length. Zero asks for the smallest length the
// child can take and infinity for the largest.
struct ProposedSize {
    std::optional<double> width = std::nullopt;
    std::optional<double> height = std::nullopt;

    static constexpr ProposedSize unspecified() { return {}; }
    static constexpr ProposedSize exactly(Size size) { return {size.width, size.height}; }
    static constexpr ProposedSize zero() { return {0.0, 0.0}; }
    static constexpr ProposedSize infinite() { return {infinity, infinity}; }

    constexpr std::optional<double> along(Axis axis) const { return axis == Axis::horizontal ? width : height; }
    constexpr std::optional<double> across(Axis axis) const { return axis == Axis::horizontal ? height : width; }
    // Unspecified lengths replaced by `fallback`'s.
    constexpr Size replacingUnspecified(Size fallback) const {
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
    friend constexpr bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

// An affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr Transform identity() { return {}; }
    static constexpr Transform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static constexpr Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform rotation(double radians);
    // Scaling about `anchor`, which stays where it is.
    static constexpr Transform scale(double sx, double sy, Point anchor) {
        return {sx, 0, 0, sy, anchor.x - sx * anchor.x, anchor.y - sy * anchor.y};
    }

    constexpr bool isIdentity() const { return *this == Transform{}; }
    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // `first` applied first, then this.
    constexpr Transform concatenating(const Transform& first) const {
        return {a * first.a + c * first.b,   b * first.a + d * first.b,   a * first.c + c * first.d,
                b * first.c + d * first.d,   a * first.tx + c * first.ty + tx, b * first.tx + d * first.ty + ty};
    }
    std::optional<Transform> inverted() const;

    friend constexpr bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace tovira::kit
