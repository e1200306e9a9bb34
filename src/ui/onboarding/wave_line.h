#pragma once

#include "ui/kit/geometry.h"
#include "ui/kit/path.h"

namespace tovira {

// A sine wave across its frame: three periods, 4 points high either way,
// sampled every 4 points from x = 0 of its own space.
struct WaveLine {
    kit::Path path(const kit::Rect& rect) const;
};

}  // namespace tovira
