#pragma once

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira {

// The floating window the dictation pill lives in: frameless and clear, at
// the level of status windows, on every workspace, taking no focus and
// letting every click through to the application beneath. Frames are in the
// desktop's top-left coordinates. Main thread only.
class OverlayPanel {
public:
    virtual ~OverlayPanel() = default;
    // The panel draws `content` from now on, at the panel's size.
    virtual void setContent(kit::View content) = 0;
    virtual bool isVisible() const = 0;
    virtual void setOrigin(kit::Point origin) = 0;
    // Shown above the others without activating the application.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

}  // namespace tovira
