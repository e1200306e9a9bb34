#pragma once

#include <csignal>
#include <functional>
#include <thread>

#include "base/main_queue.h"

namespace tovira {

// The ending signals, blocked in the main thread before any other thread
// exists, so that every thread (Qt's among them) inherits the mask and only
// the watcher below receives them.
class EndingSignals {
public:
    EndingSignals();
    const sigset_t& set() const { return set_; }

private:
    sigset_t set_{};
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
