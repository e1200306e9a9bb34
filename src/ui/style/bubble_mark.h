#pragma once

#include <array>

#include "ui/kit/color.h"
#include "ui/kit/geometry.h"
#include "ui/kit/path.h"
#include "ui/kit/view.h"

namespace tovira {

// The application's mark: a round speech bubble whose tail points down and
// to the right, with three bars in it. Drawn in a 64 by 64 unit box, x to
// the right and y downward.
//
// The view keeps itself square, fitted into its frame, and draws at the
// scale of its side / 64; assistive technology does not see it.
struct BubbleMark {
    kit::Color bubble;
    kit::Color bars;

    kit::View body() const;
};

// The side of the mark's box, in mark units.
inline constexpr double bubbleMarkSide = 64;

// The bubble's closed outline, made once for the run and shared by the view
// and the menu-bar image.
const kit::Path& bubblePath();

// The bars, left, middle and right: 5 wide, with corners of radius 2.5, all
// centred on y = 30.5.
inline constexpr std::array<kit::Rect, 3> bubbleMarkBars = {
    kit::Rect{{22, 24}, {5, 13}},
    kit::Rect{{29, 18}, {5, 25}},
    kit::Rect{{36, 24}, {5, 13}},
};
inline constexpr double bubbleMarkBarRadius = 2.5;

}  // namespace tovira
