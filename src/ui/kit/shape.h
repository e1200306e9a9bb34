#pragma once

#include <concepts>
#include <functional>
#include <memory>

#include "ui/kit/geometry.h"
#include "ui/kit/path.h"

namespace tovira::kit {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash = {};
    double dashPhase = 0;

    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

// An outline that fits itself into a rect: the geometry a shape view draws,
// a clip follows and a hit test asks. Rectangles, rounded rectangles,
// capsules, circles and ellipses can be inset (strokes drawn inside their
// edge); any other outline comes from a type with `Path path(Rect) const`.
class Shape {
public:
    enum class Kind { rectangle, roundedRectangle, capsule, circle, ellipse, custom };

    static Shape rectangle() { return Shape(Kind::rectangle); }
    static Shape roundedRectangle(double cornerRadius, CornerStyle style = CornerStyle::continuous);
    static Shape capsule(CornerStyle style = CornerStyle::continuous);
    // The largest circle centred in the rect.
    static Shape circle() { return Shape(Kind::circle); }
    static Shape ellipse() { return Shape(Kind::ellipse); }

    template <class T>
        requires(!std::same_as<T, Shape> && requires(const T& shape, const Rect& rect) {
            { shape.path(rect) } -> std::convertible_to<Path>;
        })
    Shape(T custom) : Shape(Kind::custom) {
        path_ = std::make_shared<const std::function<Path(const Rect&)>>(
            [custom = std::move(custom)](const Rect& rect) { return Path(custom.path(rect)); });
    }

    Kind kind() const { return kind_; }
    bool isInsettable() const { return kind_ != Kind::custom; }
    // The same shape drawn `amount` inside the rect's edges.
    Shape inset(double amount) const;

    Path path(const Rect& rect) const;

private:
    explicit Shape(Kind kind) : kind_(kind) {}

    Kind kind_;
    double cornerRadius_ = 0;
    CornerStyle style_ = CornerStyle::continuous;
    double inset_ = 0;
    std::shared_ptr<const std::function<Path(const Rect&)>> path_;
};

}  // namespace tovira::kit
