#pragma once

#include <vector>

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira {

// Items left to right at their ideal sizes, wrapping to a new line when the
// next one would pass the width; `spacing` apart within and between lines.
// An item wider than the width stands alone on its line at its full width.
struct FlowRow {
    double spacing = 0;

    // The frames of items of the given ideal sizes within `maxWidth`.
    std::vector<kit::Rect> frames(const std::vector<kit::Size>& sizes, double maxWidth) const;
    // The size those frames cover: the furthest right and bottom edges.
    static kit::Size size(const std::vector<kit::Rect>& frames);

    kit::View operator()(std::vector<kit::View> items) const;
};

}  // namespace tovira
