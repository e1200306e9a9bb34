// The process entry: brings up the desktop connection, the settings and the
// strings, the Linux services, the application object and its windows, in
// that order, and serves the Qt event loop, which drives the main queue,
// until the application quits or SIGINT or SIGTERM arrive.

#include "ui/qt/display_check.h"
#include "ui/qt/qt_main_queue.h"

#include <cstdio>
#include <cstdlib>

#include "app/desktop/desktop_shell.h"
#include "app/desktop/ending_signals.h"
#include "app/desktop/linux_layers.h"
#include "app/tovira_app.h"
#include "base/clock.h"
#include "base/defaults.h"
#include "base/environment.h"
#include "base/localized.h"
#include "base/log.h"
#include "base/paths.h"
#include "build_settings.h"
#include "models/model_failure_description.h"
#include "platform/linux/journal/journal_log_sink.h"

int main(int argc, char** argv) {
    using namespace tovira;
    const EndingSignals endingSignals;
    if (auto missing = qt::missingDisplay(processEnvironment())) {
        std::fprintf(stderr, "tovira: %s\n", missing->c_str());
        return 1;
    }

    SystemClock clock;
    auto application = qt::startApplication(argc, argv);
    // The tray icon keeps the application running with no window open.
    application->setQuitOnLastWindowClosed(false);
    qt::QtMainQueue mainQueue(clock);

    auto logSink = makeSystemLogSink();
    const auto paths = Paths::fromEnvironment();
    auto strings = Localized::fromEnvironment(processEnvironment(), Logger(logSink, "strings"));
    Localized::Override stringTable(strings);
    Defaults defaults(paths.configuration() / "defaults.json", Logger(logSink, "defaults"));
    const std::filesystem::path resources = buildSettings::resourceDirectory;

    DesktopShell shell(mainQueue, resources / "icons", Logger(logSink, "interface"));
    SignalWatcher signalWatcher(endingSignals, mainQueue, [&shell] { shell.endBySignal(); });
    LinuxLayers platform(paths, defaults, mainQueue, logSink, strings, resources);
    // Permissions are read again whenever the application comes to the front.
    QObject::connect(application.get(), &QGuiApplication::applicationStateChanged, [&](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) platform.becameActive.emit();
    });

    std::unique_ptr<ToviraApp> app;
    try {
        app = std::make_unique<ToviraApp>(platform.layers(/*updates=*/nullptr), shell);
    } catch (const std::exception& error) {
        // The one fatal path at launch: without its folders nothing can be kept.
        std::fprintf(stderr, "Application Support is unavailable: %s\n", modelFailureDescription(error).c_str());
        return EXIT_FAILURE;
    }
    shell.present(*app);

    const int status = application->exec();
    shell.dismantle();
    return status;
}
