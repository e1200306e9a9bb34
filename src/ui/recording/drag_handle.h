#pragma once

#include <optional>

#include "ui/kit/geometry.h"

namespace tovira {

// The live pill's line as a handle: a press that goes no further than 3
// points (across plus down) is a click that opens the main window; beyond
// that the pill follows the pointer until release, and a drag stays a drag
// even when the pointer comes back. Points are in the desktop's coordinates.
class DragHandle {
public:
    static constexpr double threshold = 3;

    enum class Release {
        // No press was in progress.
        none,
        click,
        // The pill was dragged; its new place is to be remembered.
        moved,
    };

    // The pointer went down at `mouse` with the panel at `origin`.
    void press(kit::Point mouse, kit::Point origin);
    // The pointer moved while pressed: the origin the panel takes, once the
    // press has become a drag.
    std::optional<kit::Point> drag(kit::Point mouse);
    Release release();

    bool isPressed() const { return press_.has_value(); }
    bool dragged() const { return dragged_; }

private:
    struct Press {
        kit::Point start;
        kit::Point origin;
    };

    std::optional<Press> press_;
    bool dragged_ = false;
};

}  // namespace tovira
