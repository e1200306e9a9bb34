#pragma once

#include <vector>

#include "ui/kit/geometry.h"

namespace tovira::qt {

// A screen in the desktop's coordinates (points, origin at the top left of
// the primary screen): all of it, and the part windows may use (without
// panels and docks).
struct ScreenArea {
    kit::Rect frame;
    kit::Rect visibleFrame;
};

// The screens, the primary one first.
std::vector<ScreenArea> screenAreas();

}  // namespace tovira::qt
