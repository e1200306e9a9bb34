#pragma once

#include <vector>

#include "ui/kit/color.h"
#include "ui/kit/geometry.h"

namespace tovira::kit {

struct GradientStop {
    Color color = {};
    double location = 0;  // 0 to 1 along the gradient
};

// A gradient along the line from `start` to `end`, points in the unit square
// of the shape it fills.
struct LinearGradient {
    std::vector<GradientStop> stops = {};
    UnitPoint start = UnitPoint::top();
    UnitPoint end = UnitPoint::bottom();
};

// A translucent backdrop that lets what lies behind the window show through
// blurred; a painter that cannot blur draws it as its window colour.
enum class Material { regular, thin, thick };

// What fills or strokes a shape or colours a text. The tint is the
// environment's tint colour of the view that draws it.
class Paint {
public:
    enum class Kind { color, linearGradient, material, tint };

    Paint(Color color) : kind_(Kind::color), color_(color) {}
    Paint(LinearGradient gradient) : kind_(Kind::linearGradient), gradient_(std::move(gradient)) {}
    Paint(Material material) : kind_(Kind::material), material_(material) {}
    static Paint tint() {
        Paint paint(Color::clear());
        paint.kind_ = Kind::tint;
        return paint;
    }

    Kind kind() const { return kind_; }
    const Color& color() const { return color_; }
    const LinearGradient& gradient() const { return gradient_; }
    Material material() const { return material_; }

private:
    Kind kind_;
    Color color_;
    LinearGradient gradient_;
    Material material_ = Material::regular;
};

}  // namespace tovira::kit
