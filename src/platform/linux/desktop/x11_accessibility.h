#pragma once

#include "base/environment.h"
#include "platform/accessibility.h"
#include "platform/linux/desktop/atspi_focus.h"
#include "platform/linux/desktop/x11_display.h"

namespace tovira {

// Other applications' window titles as the X server holds them. An X
// client may read every window's properties without anyone's consent, so
// the reads are allowed whenever the server can be reached.
class X11Accessibility final : public Accessibility {
public:
    explicit X11Accessibility(const X11Display& display, const Environment& environment = processEnvironment())
        : display_(display), focus_(environment) {}

    bool isTrusted() const override;
    // The titles of the window manager's client windows whose `_NET_WM_PID`
    // is `pid`, in the window manager's order; a window without a title
    // adds none.
    std::vector<std::string> windowTitles(std::int32_t pid, double timeout) const override;

    // The focused text field, through the accessibility bus.
    std::optional<FocusedElement> focusedElement(double timeout) const override { return focus_.read(timeout); }

private:
    const X11Display& display_;
    AtspiFocus focus_;
};

}  // namespace tovira
