#pragma once

#include "base/signal.h"

namespace tovira {

// Tells when the machine is about to sleep.
class SleepNotifications {
public:
    virtual ~SleepNotifications() = default;

    // Emitted on the main thread each time the machine is about to sleep.
    virtual Signal<>& willSleep() = 0;
};

}  // namespace tovira
