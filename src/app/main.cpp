// The process entry: creates the long-lived objects in their start-up order,
// owns them for the whole run and serves the Qt event loop, which drives the
// main queue, until the application quits or SIGINT or SIGTERM arrive.

#include "ui/qt/display_check.h"
#include "ui/qt/qt_main_queue.h"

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
#include "audio/audio_process_list.h"
#include "audio/meeting_tracks.h"
#include "audio/recording_permissions.h"
#include "audio/sound_cue_player.h"
#include "llm/bpe_tokenizer.h"
#include "platform/linux/language/cld2_language_recognizer.h"
#include "platform/linux/network/curl_downloader_transport.h"
#include "platform/linux/desktop/dbus_notifications.h"
#include "platform/linux/desktop/desktop_entries.h"
#include "platform/linux/desktop/desktop_permissions.h"
#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/journal/journal_log_sink.h"
#include "platform/linux/desktop/linux_workspace.h"
#include "llm/local_llm_runtime.h"
#include "platform/linux/desktop/logind_sleep_notifications.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/audio/pulse_audio_hardware.h"
#include "platform/linux/audio/pulse_sound_player.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "llm/unavailable_language_model_backend.h"
#include "mil/parakeet_speech_toolkit.h"
#include "platform/linux/desktop/x11_accessibility.h"
#include "platform/linux/desktop/x11_display.h"
#include "platform/linux/network/unmetered_network_monitor.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "calls/linux_app_identity.h"
#include "dictation/dictation_store.h"
#include "processing/call_processor.h"
#include "records/app_locale.h"
#include "records/meeting_store.h"

namespace {

// The ending signals, blocked in the main thread before any other thread
// exists, so that every thread (Qt's among them) inherits the mask and only
// the watcher below receives them.
class EndingSignals {
public:
    EndingSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);  // our own wake-up at shutdown
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    const sigset_t& set() const { return set_; }

private:
    sigset_t set_{};
};

// Waits for the ending signals on a thread of its own, so ending the loop is
// ordinary code, not a signal handler: the main queue quits the application.
class SignalWatcher {
public:
    SignalWatcher(const EndingSignals& signals, tovira::MainQueue& queue) : signals_(signals) {
        thread_ = std::thread([this, &queue] {
            int received = 0;
            sigwait(&signals_.set(), &received);
            if (received != SIGUSR1) queue.async([] { QCoreApplication::quit(); });
        });
    }
    ~SignalWatcher() {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    const EndingSignals& signals_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    const EndingSignals endingSignals;
    if (auto missing = tovira::qt::missingDisplay(tovira::processEnvironment())) {
        std::fprintf(stderr, "tovira: %s\n", missing->c_str());
        return 1;
    }

    tovira::SystemClock clock;
    auto application = tovira::qt::startApplication(argc, argv);
    // The menu-bar extra keeps the application running with no window open.
    application->setQuitOnLastWindowClosed(false);
    tovira::qt::QtMainQueue mainQueue(clock);
    SignalWatcher signalWatcher(endingSignals, mainQueue);

    auto logSink = tovira::makeSystemLogSink();
    auto paths = tovira::Paths::fromEnvironment();
    auto strings = tovira::Localized::fromEnvironment(tovira::processEnvironment(), tovira::Logger(logSink, "strings"));
    tovira::Localized::Override stringTable(strings);
    tovira::Defaults defaults(paths.configuration() / "defaults.json", tovira::Logger(logSink, "defaults"));

    // The long-lived objects, in their start-up order.
    // Reads the recorded tracks and the compressed ones alike.
    tovira::MediaAudioFile audioFiles;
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

    tovira::PulseSoundPlayer soundPlayer(std::filesystem::path(tovira::buildSettings::resourceDirectory) / "sounds",
                                         tovira::Logger(logSink, "sounds"));
    tovira::SoundCuePlayer soundCues(defaults, soundPlayer);
    tovira::SoxrAudioConverter converter;
    tovira::FfmpegAudioExport exporter;
    tovira::MeetingTracks tracks(audioFiles, converter, exporter, tovira::Logger(logSink, "storage"));
    tovira::ParakeetSpeechToolkit speechToolkit;
    tovira::UnavailableLanguageModelBackend modelBackend;
    tovira::LocalLlmRuntime llmRuntime(modelBackend);
    tovira::BpeTokenizerLibrary tokenizers;
    tovira::Cld2LanguageRecognizer recognizer;
    // Queues what was saved but not processed, or cut off, at once.
    tovira::CallProcessor processor(tovira::CallProcessor::Services{
        .store = meetingStore,
        .models = *models,
        .defaults = defaults,
        .main = mainQueue,
        .sounds = soundCues,
        .tracks = tracks,
        .speech = {speechToolkit, audioFiles, converter},
        .summary = {llmRuntime, tokenizers, recognizer, clock},
        .interface = strings});

    // Permissions are read again whenever the application comes to the front.
    tovira::Signal<> becameActive;
    QObject::connect(application.get(), &QGuiApplication::applicationStateChanged, [&](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) becameActive.emit();
    });
    tovira::DesktopPermissions desktopPermissions(tovira::processEnvironment(), tovira::Logger(logSink, "recording"));
    tovira::RecordingPermissions permissions(desktopPermissions, becameActive);
    tovira::ProcProcessInfo processInfo;
    tovira::PulseAudioHardware audioHardware(processInfo, tovira::Logger(logSink, "audio"));
    tovira::LogindSleepNotifications sleepNotifications(mainQueue, tovira::Logger(logSink, "recording"));
    const tovira::Calendar calendar = tovira::appCalendar();
    tovira::CallRecorder recorder(tovira::CallRecorder::Services{
        .store = meetingStore,
        .enqueue = [&processor](const tovira::Uuid& id) { processor.enqueue(id); },
        .permissions = permissions,
        .capture = {audioHardware, audioFiles, converter, clock, tovira::Logger(logSink, "recording")},
        .processes = tovira::AudioProcessList(audioHardware, processInfo.currentProcessID()),
        .sounds = soundCues,
        .sleep = sleepNotifications,
        .main = mainQueue,
        .calendar = calendar,
        .log = logSink});

    // The running applications and their window titles, for telling a call.
    tovira::X11Display x11(tovira::processEnvironment()("DISPLAY"));
    tovira::DesktopEntries desktopEntries(tovira::processEnvironment());
    tovira::LinuxWorkspace workspace(
        x11, processInfo, desktopEntries,
        [](const tovira::LinuxWorkspace::Program& program) {
            if (program.executable) {
                if (auto known = tovira::containingLinuxApp(*program.executable)) return *known;
            }
            return tovira::linuxAppIdentity({program.executable ? program.executable->filename().string() : "",
                                             program.desktopEntryID, program.flatpakID});
        },
        tovira::appLocale());
    tovira::X11Accessibility accessibility(x11);
    tovira::CallWatcher watcher(tovira::CallWatcher::Services{
        .recorder = recorder,
        .defaults = defaults,
        .workspace = workspace,
        .accessibility = accessibility,
        .main = mainQueue,
        .makeMonitor =
            [&](tovira::AudioProcessMonitor::Changed changed) {
                return std::make_unique<tovira::AudioProcessMonitor>(audioHardware, processInfo, mainQueue,
                                                                     std::move(changed));
            },
        .locale = tovira::appLocale(),
        .log = logSink});

    tovira::DictationStore dictationStore(paths.applicationSupport() / "Tovira" / "Dictations",
                                          tovira::Logger(logSink, "dictation"));

    return application->exec();
}
