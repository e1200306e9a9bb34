#include "ui/onboarding/wave_line.h"

#include <cmath>
#include <numbers>

namespace tovira {

kit::Path WaveLine::path(const kit::Rect& rect) const {
    kit::Path path;
    const double width = rect.width();
    const double middle = rect.midY();
    path.moveTo({0, middle});
    // A frame without width has no wave to sample: dividing by its width
    // would put a point at NaN into the path.
    if (!(width > 0)) return path;
    for (double x = 0; x <= width; x += 4) {
        path.lineTo({x, middle + 4 * std::sin(x * 6 * std::numbers::pi / width)});
    }
    return path;
}

}  // namespace tovira
