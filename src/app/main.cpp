// The process entry: creates the long-lived objects in their start-up order,
// owns them for the whole run and serves the main queue until SIGINT or SIGTERM.

#include <csignal>
#include <pthread.h>
#include <thread>

#include "base/clock.h"
#include "base/defaults.h"
#include "base/environment.h"
#include "base/localized.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "platform/linux/journal_log_sink.h"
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

    mainQueue.run();
    return 0;
}
