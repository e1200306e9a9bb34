/*
 * Keeps a login item's status in memory and counts the calls made on it; a set failure is thrown
 * by both registering and unregistering.
 */
#pragma once

#include <optional>

#include "platform/login_item.h"

namespace tovira {

class FakeLoginItem final : public LoginItem {
public:
    Status status() const override { return status_; }
    void registerItem() override {
        ++registrations;
        // Thrown after counting but before the status changes, and again on later calls until
        // failure is reset.
        if (failure) throw *failure;
        status_ = Status::enabled;
    }
    void unregisterItem() override {
        ++unregistrations;
        if (failure) throw *failure;
        status_ = Status::notRegistered;
    }
    void openSettings() override { ++settingsOpened; }

    void setStatus(Status status) { status_ = status; }

    std::optional<LoginItemError> failure;
    int registrations = 0;
    int unregistrations = 0;
    int settingsOpened = 0;

private:
    Status status_ = Status::notRegistered;
};

}  // namespace tovira
