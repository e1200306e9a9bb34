/*
 * Drives one microphone recorder through a queue of its own: the constructor queues the start, and
 * later stops and meter reads line up behind it. Results are taken on that queue and carried by
 * value to the main queue, where the caller's callback runs.
 */
#include "dictation/phrase_microphone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/microphone_recorder.h"

namespace tovira {

// Each queued block holds its own reference to this, so the recorder lives until the last block is
// done.
struct RecordingPhraseMicrophone::Shared {
    explicit Shared(CaptureServices services) : recorder(std::move(services)) {}
    MicrophoneRecorder recorder;
    // Written and read on the queue only.
    bool started = false;
};

RecordingPhraseMicrophone::RecordingPhraseMicrophone(CaptureServices services, MainQueue& main,
                                                     const std::filesystem::path& file)
    : main_(main), shared_(std::make_shared<Shared>(services)) {
    // Taken before the file work and the queue hop, so the reference marks the press and not the
    // later start of the device.
    const std::uint64_t reference = services.clock.hostTime();
    // The phrase is the user's speech: nobody else may read it, also while
    // it is being written.
    if (const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        descriptor >= 0) {
        ::fchmod(descriptor, 0600);
        ::close(descriptor);
    }
    queue_.async([shared = shared_, file, reference] {
        try {
            shared->recorder.start(file, reference);
            shared->started = true;
        } catch (...) {
            // The error ends here; callers learn of a failed start only through the flag that stop
            // hands on.
            shared->started = false;
        }
    });
}

RecordingPhraseMicrophone::~RecordingPhraseMicrophone() {
    queue_.async([shared = shared_] { shared->recorder.stop(); });
}

void RecordingPhraseMicrophone::stop(std::function<void(bool started)> done) {
    queue_.async([shared = shared_, &main = main_, done = std::move(done)]() mutable {
        shared->recorder.stop();
        const bool started = shared->started;
        main.async([done = std::move(done), started] { done(started); });
    });
}

void RecordingPhraseMicrophone::readMeter(std::function<void(TrackMeter)> done) {
    queue_.async([shared = shared_, &main = main_, done = std::move(done)]() mutable {
        const TrackMeter meter = shared->recorder.meter();
        main.async([done = std::move(done), meter] { done(meter); });
    });
}

}  // namespace tovira
