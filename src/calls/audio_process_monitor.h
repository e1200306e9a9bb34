#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/main_queue.h"
#include "base/serial_queue.h"
#include "calls/call_detector.h"
#include "platform/audio_hardware.h"
#include "platform/process_info.h"

namespace tovira {

// Watches the device layer's list of audio processes and tells its owner,
// the call watcher, which processes run audio input or output, each with its
// process id, its identifier and the identifier of the application that
// contains it. It reads the list when it starts, 0.2 s after the first of a
// burst of change notifications (one read a burst) and every 10 s, and
// delivers a list only when it differs from the last one delivered.
//
// Its state lives on `queue` ("Tovira.Calls", utility priority): start and
// stop are queued there, reads run there and `changed` is called there; the
// owner hops to its own thread. The timers of the periodic and the debounced
// reads are kept by `timers`, on its clock, and hand their reads to `queue`.
// A monitor is started once and stopped once; it stops itself when it goes.
class AudioProcessMonitor {
public:
    using Changed = std::function<void(const std::vector<CallDetector::Process>&)>;

    static constexpr double readInterval = 10;
    static constexpr double readLeeway = 2;
    static constexpr double debounceDelay = 0.2;

    AudioProcessMonitor(AudioHardware& hardware, const ProcessInfo& processes, MainQueue& timers, Changed changed);
    // Stops, and waits for the work already queued.
    ~AudioProcessMonitor();
    AudioProcessMonitor(const AudioProcessMonitor&) = delete;
    AudioProcessMonitor& operator=(const AudioProcessMonitor&) = delete;

    // Queue a start (listen, arm the timer, read at once) or a stop on
    // `queue` and return. A second start while running does nothing.
    void start();
    void stop();

    SerialQueue& queue() { return queue_; }

private:
    struct State;

    std::shared_ptr<State> state_;
    // After the state, so that it goes first: work still queued runs while
    // the state is there, and the state is never let go on the queue.
    SerialQueue queue_{"Tovira.Calls", QualityOfService::utility};
};

}  // namespace tovira
