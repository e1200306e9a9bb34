#pragma once

#include <functional>
#include <vector>

#include "ui/kit/drawing_list.h"
#include "ui/kit/paint.h"
#include "ui/kit/path.h"
#include "ui/kit/shape.h"
#include "ui/kit/view.h"

namespace tovira::kit {

class DrawContext;
struct Element;

// Immediate drawing inside a canvas, in the canvas's own coordinates (origin
// at its top leading corner) under the current transform and opacity.
class GraphicsContext {
public:
    GraphicsContext(DrawContext& context, const Element& element, Rect bounds);

    void fill(const Path& path, const Paint& paint, FillRule rule = FillRule::nonZero);
    void stroke(const Path& path, const Paint& paint, const StrokeStyle& style);
    void translateBy(double dx, double dy);
    void scaleBy(double sx, double sy);
    // Multiplies the opacity of what is drawn next.
    void setOpacity(double opacity) { opacity_ = opacity; }
    double opacity() const { return opacity_; }

private:
    ResolvedPaint resolved(const Paint& paint, const Path& path) const;

    DrawContext& context_;
    const Element& element_;
    Transform transform_;
    double opacity_ = 1;
};

// A view that draws itself with `draw`, given its size; it takes the size
// offered.
View Canvas(std::function<void(GraphicsContext&, Size)> draw);

}  // namespace tovira::kit
