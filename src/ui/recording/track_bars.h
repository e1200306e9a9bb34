#pragma once

#include <vector>

#include "ui/kit/color.h"
#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira {

// One track's level history as a row of vertical bars, newest at the right,
// as many as fit the width; the five newest are drawn faint, so the row
// reads as settled history with a live edge.
// The last `count` levels, oldest first, with silence put in front of a
// shorter list, so the newest level always lands on the rightmost bar.
std::vector<float> lastLevels(const std::vector<float>& levels, std::size_t count);

struct TrackBars {
    // Oldest first, each 0 to 1.
    std::vector<float> levels;
    kit::Color color;
    // Between two bars.
    double gap = 4;

    struct Bar {
        kit::Rect frame;
        double cornerRadius = 0;
        double opacity = 1;
    };

    // The bars for a canvas of `size`.
    static std::vector<Bar> layout(kit::Size size, double gap, const std::vector<float>& levels);

    kit::View body() const;
};

}  // namespace tovira
