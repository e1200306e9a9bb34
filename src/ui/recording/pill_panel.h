#pragma once

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira {

// The floating window the pill lives in: frameless and transparent, above
// every other window, on every workspace, beside full-screen windows, left
// out of task bars and window lists, always in the dark appearance, taking
// no focus and acting on the first click without activating the
// application. Frames are in the desktop's coordinates, origin at the top
// left. Main thread only.
class PillPanel {
public:
    virtual ~PillPanel() = default;

    // The panel draws `content` from now on.
    virtual void setContent(kit::View content) = 0;
    // The size the content chooses for itself.
    virtual kit::Size fittingSize() = 0;
    virtual bool isVisible() const = 0;
    virtual kit::Rect frame() const = 0;
    // `display`: drawn again at once, else at the next paint.
    virtual void setFrame(const kit::Rect& frame, bool display) = 0;
    virtual void setOrigin(kit::Point origin) = 0;
    // Shown above the others, whether the application is active or not.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

}  // namespace tovira
