#include "qt_fixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdlib>

#include "build_settings.h"

namespace tovira::qt::testing {

namespace {

std::unique_ptr<QApplication>& theApplication() {
    static std::unique_ptr<QApplication> app;
    return app;
}

// The application goes when the tests are done, before the process's exit
// takes Qt's own statics away beneath it.
class ApplicationEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { theApplication().reset(); }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

QApplication& application() {
    auto& app = theApplication();
    if (!app) {
        if (!std::getenv("TOVIRA_X11_TEST_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "tovira_qt_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        // As in the application: a window closing (a panel, a popup) must not
        // quit, which would also end every waiting loop of a test.
        app->setQuitOnLastWindowClosed(false);
    }
    return *app;
}

bool waitUntil(const std::function<bool()>& done, int millis) {
    QElapsedTimer elapsed;
    elapsed.start();
    // Short loops, each ended by its own timer: a loop that something else
    // ends early only shortens one step of the wait, never the wait itself.
    while (!done()) {
        if (elapsed.hasExpired(millis)) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

std::filesystem::path symbolFolder() {
    if (const char* source = std::getenv("TOVIRA_SOURCE_DIR")) return std::filesystem::path(source) / "resources" / "icons";
    return std::filesystem::path(buildSettings::resourceDirectory) / "icons";
}

QRgb pixelAt(const QImage& image, double x, double y) {
    const double ratio = image.devicePixelRatio();
    return image.pixel(int(std::floor(x * ratio)), int(std::floor(y * ratio)));
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

QRgb argb(kit::Rgba c) {
    return qRgba(int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)),
                 int(std::lround(c.alpha * 255)));
}

}  // namespace tovira::qt::testing
