#pragma once

#include <vector>

#include "ui/kit/geometry.h"

namespace tovira::qt {

// Whether `rects` together leave no part of `target` uncovered: windows
// stacked above a window hide it from the user only when no strip of it,
// however thin, shows between or beside them. An empty target counts as
// covered.
bool unionCovers(const std::vector<kit::Rect>& rects, const kit::Rect& target);

}  // namespace tovira::qt
