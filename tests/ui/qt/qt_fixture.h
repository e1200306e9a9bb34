#pragma once

#include "ui/qt/qt_keywords.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "ui/kit/kit.h"
#include "ui/qt/host_resources.h"

namespace tovira::qt::testing {

// The process's one QApplication. Tests draw without a display, on Qt's
// offscreen platform, unless the process was started on an X server of its
// own by a test that needs one.
QApplication& application();

// Serves the event loop until `done` holds or `millis` of real time pass,
// and says whether it holds: for work that waits on other threads, a bus or
// an X server, never on the test's own clock.
bool waitUntil(const std::function<bool()>& done, int millis = 10000);

// The symbols of the source tree.
std::filesystem::path symbolFolder();

// A pixel of an image in points (at its pixel ratio), as 0xAARRGGBB.
QRgb pixelAt(const QImage& image, double x, double y);
// Whether two colours are within `tolerance` in every channel.
bool near(QRgb a, QRgb b, int tolerance = 3);
// The colour of a palette value as it is drawn, opaque over nothing.
QRgb argb(kit::Rgba color);

// A host without windows: a manual clock and main queue, the real measurer,
// symbols and painter; log lines are kept.
class QtTest : public ::testing::Test {
protected:
    // Made first: fonts and images made before the application are not
    // the application's.
    struct Application {
        Application() { application(); }
    } app;
    ManualClock clock;
    ManualMainQueue queue{clock};
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    HostResources host{queue, symbolFolder(), Logger(log, "ui")};
};

}  // namespace tovira::qt::testing
