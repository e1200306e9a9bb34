#pragma once

#include <vector>

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// The first of `alternatives` whose ideal length along `axis` fits the
// length offered, else the last one. Only the one shown is placed, drawn
// and sees its lifecycle.
View ViewThatFits(Axis axis, std::vector<View> alternatives);

}  // namespace tovira::kit
