// The process entry: creates the long-lived objects in their start-up order,
// owns them for the whole run and serves the main queue until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <thread>

#include "base/clock.h"
#include "base/defaults.h"
#include "base/environment.h"
#include "base/localized.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "build_settings.h"
#include "models/local_model_catalog.h"
#include "models/model_downloader.h"
#include "models/model_failure_description.h"
#include "models/model_manager.h"
#include "models/pinned_catalog.h"
#include "platform/linux/curl_downloader_transport.h"
#include "platform/linux/dbus_notifications.h"
#include "platform/linux/journal_log_sink.h"
#include "platform/linux/openssl_digest.h"
#include "platform/linux/unmetered_network_monitor.h"
#include "platform/linux/sndfile_audio_file.h"
#include "records/meeting_store.h"

namespace {

// Waits for the ending signals on a thread of its own (they are blocked in every
// other thread), so ending the loop is ordinary code, not a signal handler.
class SignalWatcher {
public:
    explicit SignalWatcher(tovira::RunLoopMainQueue& queue) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGUSR1);  // our own wake-up at shutdown
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::thread([this, &queue] {
            int received = 0;
            sigwait(&signals_, &received);
            queue.quit();
        });
    }
    ~SignalWatcher() {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    sigset_t signals_{};
    std::thread thread_;
};

}  // namespace

int main() {
    tovira::SystemClock clock;
    tovira::RunLoopMainQueue mainQueue(clock);
    SignalWatcher signalWatcher(mainQueue);

    auto logSink = tovira::makeSystemLogSink();
    auto paths = tovira::Paths::fromEnvironment();
    auto strings = tovira::Localized::fromEnvironment(tovira::processEnvironment(), tovira::Logger(logSink, "strings"));
    tovira::Localized::Override stringTable(strings);
    tovira::Defaults defaults(paths.configuration() / "defaults.json", tovira::Logger(logSink, "defaults"));

    // The long-lived objects, in their start-up order.
    tovira::SndfileAudioFile audioFiles;
    tovira::MeetingStore meetingStore(paths.applicationSupport() / "Tovira" / "Meetings", audioFiles);

    tovira::UnmeteredNetworkMonitor network;
    tovira::OpenSslDigest digest;
    tovira::DbusNotifications notifications;
    tovira::ModelDownloader downloader(std::make_unique<tovira::CurlDownloaderTransport>(network), mainQueue,
                                       defaults, tovira::ModelDownloader::defaultStagingRoot(paths));
    std::unique_ptr<tovira::ModelManager> models;
    try {
        models = std::make_unique<tovira::ModelManager>(tovira::ModelManager::Services{
            .catalog = tovira::LocalModelCatalog::shared(),
            .pinned = tovira::pinnedCatalog(),
            .hubBaseUrl = tovira::buildSettings::hubBaseUrl,
            .downloader = downloader,
            .defaults = defaults,
            .main = mainQueue,
            .paths = paths,
            .digest = digest,
            .notifications = notifications});
    } catch (const std::exception& error) {
        // The one fatal path at launch: without its folders nothing can be kept.
        std::fprintf(stderr, "Application Support is unavailable: %s\n",
                     tovira::modelFailureDescription(error).c_str());
        return EXIT_FAILURE;
    }

    mainQueue.run();
    return 0;
}
