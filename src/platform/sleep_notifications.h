#pragma once

#include <memory>

#include "base/signal.h"

namespace tovira {

// A hold on the machine's sleep: while it lives, the system waits before it
// sleeps (up to the delay it allows), so that what `willSleep` set going can
// finish first. Letting it go lets the machine sleep.
class SleepHold {
public:
    virtual ~SleepHold() = default;
};

// Tells when the machine is about to sleep.
class SleepNotifications {
public:
    virtual ~SleepNotifications() = default;

    // Emitted on the main thread each time the machine is about to sleep.
    virtual Signal<>& willSleep() = 0;
    // Takes a hold on the machine's sleep, without waiting for the system's
    // answer; none when the system has no such holds. Main thread.
    virtual std::unique_ptr<SleepHold> holdSleep() = 0;
};

}  // namespace tovira
