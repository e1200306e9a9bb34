/*
 * Layers a nearly opaque paper fill under a thin hairline border, both drawn from the same shape.
 */
#include "ui/recording/pill_surface.h"

#include "ui/kit/stack.h"
#include "ui/style/palette.h"

namespace tovira {

kit::View pillSurface(const kit::ShapeView& shape) {
    return kit::ZStack({shape.fill(Palette::paper.opacity(0.92)), shape.strokeBorder(Palette::hairline.opacity(0.6), 1)});
}

}  // namespace tovira
