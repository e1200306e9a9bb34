#pragma once

#include <functional>

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// Takes all the space offered and builds its content for that size, placed
// at its top leading corner.
View GeometryReader(std::function<View(Size)> content);

}  // namespace tovira::kit
