#pragma once

#include <functional>

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira {

// The pill panel's whole content: what the mode shows and, over the live
// pill's line, the handle that opens the main window on a click and moves
// the pill on a drag. The handle leaves out the rightmost 40 points, where
// the stop button sits.
struct PillView {
    static constexpr double handleHeight = 40;
    static constexpr double stopButtonWidth = 40;

    kit::View content;
    // The handle is there; true while the mode is of the live kind.
    bool dragsByLine = true;
    // The pointer on the handle, in the handle's own coordinates: first
    // where it went down, then every move until it is released.
    std::function<void(kit::Point location)> onPointer = {};
    std::function<void()> onRelease = {};
    // The handle pressed through assistive technology: the main window opens,
    // as on a click.
    std::function<void()> open = {};

    // The handle's frame for content of `size`.
    static kit::Rect handleFrame(kit::Size size);

    kit::View body() const;
};

}  // namespace tovira
