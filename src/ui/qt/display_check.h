#pragma once

#include "ui/qt/qt_keywords.h"

#include <QApplication>

#include <memory>
#include <optional>
#include <string>

#include "base/environment.h"

namespace tovira::qt {

// Where the application's windows go. An X server, when DISPLAY names one
// that is there (XWayland under a Wayland session), is taken first: the
// pill's stacking and no-focus hints, the dictation key and the typing need
// X. Without one, a Wayland compositor that WAYLAND_DISPLAY names gets the
// windows, and what only X gives is left out. A QT_QPA_PLATFORM the user
// set is kept.
struct DisplayChoice {
    // The Qt platform to start on ("xcb", "wayland"); none keeps the user's
    // choice.
    std::optional<std::string> platform{};
    // An X server is reachable through DISPLAY; a display on another host
    // is taken on trust.
    bool hasX = false;
    // Why no window can be opened, in one line; none when they can.
    std::optional<std::string> missing{};
};

DisplayChoice chooseDisplay(const Environment& environment);

// The application object on `choice`'s platform. Should Qt still find no
// display it can open, the process ends here with status 1 after one line
// on standard error, instead of Qt's abort.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv, const DisplayChoice& choice);

}  // namespace tovira::qt
