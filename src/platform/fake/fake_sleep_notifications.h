#pragma once

#include <functional>
#include <memory>

#include "platform/sleep_notifications.h"

namespace tovira {

// The machine sleeps when the test says so, and counts the holds on its
// sleep. Main thread only.
class FakeSleepNotifications final : public SleepNotifications {
public:
    Signal<>& willSleep() override { return willSleep_; }
    std::unique_ptr<SleepHold> holdSleep() override {
        ++holds_;
        return std::make_unique<Hold>(*this);
    }

    void goToSleep() { willSleep_.emit(); }
    // The holds taken and not let go.
    int holds() const { return holds_; }
    // Called each time a hold is let go, after the count went down.
    std::function<void()> onRelease;

private:
    struct Hold final : SleepHold {
        explicit Hold(FakeSleepNotifications& owner) : owner(owner) {}
        ~Hold() override {
            --owner.holds_;
            if (owner.onRelease) owner.onRelease();
        }
        FakeSleepNotifications& owner;
    };

    Signal<> willSleep_;
    int holds_ = 0;
};

}  // namespace tovira
