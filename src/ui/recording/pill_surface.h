#pragma once

#include "ui/kit/shape_view.h"
#include "ui/kit/view.h"

namespace tovira {

// The width of the pill's cards and of the live pill with a question.
inline constexpr double pillWideWidth = 330;

// The pill's translucent dark surface in `shape`, with its thin inner rim.
kit::View pillSurface(const kit::ShapeView& shape);

}  // namespace tovira
