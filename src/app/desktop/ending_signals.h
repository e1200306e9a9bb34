#pragma once

#include <functional>
#include <thread>

#include "base/main_queue.h"

namespace tovira {

// SIGINT and SIGTERM, caught for the whole run. Libraries start threads of
// their own before the program does (the math library's pool, at load), so
// blocking the signals cannot keep them from any thread: the handler, which
// may run on whichever thread the signal lands, only writes the signal's
// number into a pipe, and the watcher below reads it.
class EndingSignals {
public:
    EndingSignals();
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    int readEnd() const { return pipe_[0]; }
    int writeEnd() const { return pipe_[1]; }

private:
    int pipe_[2] = {-1, -1};
};

// Waits for the ending signals on a thread of its own, so ending the run is
// ordinary code, not a signal handler: `end` runs on the main queue.
class SignalWatcher {
public:
    SignalWatcher(const EndingSignals& signals, MainQueue& queue, std::function<void()> end);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    const EndingSignals& signals_;
    std::thread thread_;
};

}  // namespace tovira
