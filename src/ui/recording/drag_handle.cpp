/*
 * Tells a click from a drag by keeping the press and a flag between calls.
 */
#include "ui/recording/drag_handle.h"

#include <cmath>

namespace tovira {

void DragHandle::press(kit::Point mouse, kit::Point origin) {
    press_ = Press{mouse, origin};
    dragged_ = false;
}

std::optional<kit::Point> DragHandle::drag(kit::Point mouse) {
    if (!press_) return std::nullopt;
    const kit::Point delta = mouse - press_->start;
    // A move of (2, 1) sums to 3 and is still a click; (2, 2) sums to 4 and starts the drag.
    if (std::abs(delta.x) + std::abs(delta.y) > threshold) dragged_ = true;
    if (!dragged_) return std::nullopt;
    return press_->origin + delta;
}

DragHandle::Release DragHandle::release() {
    if (!press_) return Release::none;
    press_.reset();
    return dragged_ ? Release::moved : Release::click;
}

}  // namespace tovira
