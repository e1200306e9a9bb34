// The process entry: brings up the desktop connection, the settings and the
// strings, the Linux services, the application object and its windows, in
// that order, and serves the Qt event loop, which drives the main queue,
// until the application quits or SIGINT or SIGTERM arrive.

#include "ui/qt/display_check.h"
#include "ui/qt/qt_main_queue.h"
#include "ui/qt/qt_texts.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/desktop/desktop_shell.h"
#include "app/desktop/ending_signals.h"
#include "app/desktop/linux_layers.h"
#include "app/desktop/resource_folder.h"
#include "app/desktop/single_instance.h"
#include "app/tovira_app.h"
#include "base/clock.h"
#include "base/defaults.h"
#include "base/environment.h"
#include "base/localized.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/regex.h"
#include "models/model_failure_description.h"
#include "platform/linux/journal/journal_log_sink.h"
#include "platform/linux/network/feed_update_framework.h"
#include "records/app_locale.h"
#include "records/data_folder_lock.h"
#include "records/meeting_folder_reading.h"

int main(int argc, char** argv) {
    using namespace tovira;
    const EndingSignals endingSignals;
    const qt::DisplayChoice display = qt::chooseDisplay(processEnvironment());
    if (display.missing) {
        std::fprintf(stderr, "tovira: %s\n", display.missing->c_str());
        return 1;
    }

    SystemClock clock;
    auto application = qt::startApplication(argc, argv, display);
    // The tray icon keeps the application running with no window open.
    application->setQuitOnLastWindowClosed(false);
    qt::QtMainQueue mainQueue(clock);
    // A second start shows the running one's main window instead.
    SingleInstance instance;
    if (!instance.isFirst()) return instance.activateRunning() ? EXIT_SUCCESS : EXIT_FAILURE;

    auto logSink = makeSystemLogSink();
    Regex::setTimeoutLogger(Logger(logSink, "regex"));
    const auto paths = Paths::fromEnvironment();
    // The data has one keeper, taken before any store loads: a start that
    // finds it kept by a Tovira the session bus does not reach (another
    // session's) ends without touching it.
    std::optional<DataFolderLock> dataLock;
    try {
        dataLock = DataFolderLock::take(paths.applicationSupport() / "Tovira");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Application Support is unavailable: %s\n", error.what());
        return EXIT_FAILURE;
    }
    if (!dataLock) {
        std::fprintf(stderr, "tovira: another Tovira of this user runs and keeps its data\n");
        return EXIT_FAILURE;
    }
    // The records are decoded on the other cores while this thread brings
    // up the desktop and the services; the store takes them when it is made.
    auto meetingReading = std::make_shared<MeetingFolderReading>(ToviraApp::meetingsFolder(paths));
    const std::filesystem::path resources = resourceFolder();
    const Localized strings(resources / "strings", Localized::languageFromEnvironment(processEnvironment()),
                            Logger(logSink, "strings"));
    Localized::Override stringTable(strings);
    // The save dialog is Qt's own: its labels follow the interface too.
    const qt::QtTexts qtTexts(*application, appLocale());
    Logger(logSink, "interface").notice("Resources from %s", resources.c_str());
    Logger(logSink, "interface")
        .notice("Windows on %s%s", QGuiApplication::platformName().toUtf8().constData(),
                display.hasX ? "" : ", without an X server: dictation is off");
    Defaults defaults(paths.configuration() / "defaults.json", Logger(logSink, "defaults"));

    DesktopShell shell(mainQueue, resources / "icons", Logger(logSink, "interface"));
    SignalWatcher signalWatcher(endingSignals, mainQueue, [&shell] { shell.endBySignal(); });
    // What only an X server gives (the running applications' windows, the
    // dictation key, typing) is left out without one.
    const std::optional<std::string> xDisplay = display.hasX ? processEnvironment()("DISPLAY") : std::nullopt;
    LinuxLayers platform(paths, defaults, mainQueue, logSink, strings, resources, xDisplay);
    // Permissions are read again whenever the application comes to the front.
    QObject::connect(application.get(), &QGuiApplication::applicationStateChanged, [&](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) platform.becameActive.emit();
    });

    // None unless the build names an update feed.
    const auto updates = makeUpdateFramework(mainQueue, Logger(logSink, "updates"));
    std::unique_ptr<ToviraApp> app;
    try {
        ToviraApp::Layers layers = platform.layers(updates.get());
        layers.meetingReading = std::move(meetingReading);
        layers.hasX = display.hasX;
        app = std::make_unique<ToviraApp>(std::move(layers), shell);
    } catch (const std::exception& error) {
        // The one fatal path at launch: without its folders nothing can be kept.
        std::fprintf(stderr, "Application Support is unavailable: %s\n", modelFailureDescription(error).c_str());
        return EXIT_FAILURE;
    }
    shell.present(*app);
    instance.onActivate([&shell] {
        shell.openWindow(ToviraApp::mainWindowID);
        shell.activate();
    });

    const int status = application->exec();
    instance.onActivate({});
    shell.dismantle();
    return status;
}
