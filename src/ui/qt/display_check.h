#pragma once

#include "ui/qt/qt_keywords.h"

#include <QApplication>

#include <memory>
#include <optional>
#include <string>

#include "base/environment.h"

namespace tovira::qt {

// Why the application has no display to open its windows on, in one line,
// or none when it has one: Qt draws on X11 (under Wayland through XWayland)
// unless QT_QPA_PLATFORM names another platform, so DISPLAY must name a
// local X server that is there. A display on another host is taken on
// trust.
std::optional<std::string> missingDisplay(const Environment& environment);

// The application object. Should Qt still find no display it can open, the
// process ends here with status 1 after one line on standard error (the
// line `missingDisplay` would give), instead of Qt's abort.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv);

}  // namespace tovira::qt
