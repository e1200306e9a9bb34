#pragma once

#include "platform/sleep_notifications.h"

namespace tovira {

// The machine sleeps when the test says so. Main thread only.
class FakeSleepNotifications final : public SleepNotifications {
public:
    Signal<>& willSleep() override { return willSleep_; }

    void goToSleep() { willSleep_.emit(); }

private:
    Signal<> willSleep_;
};

}  // namespace tovira
