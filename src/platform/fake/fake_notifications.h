#pragma once

#include <utility>
#include <vector>

#include "platform/notifications.h"

namespace tovira {

// Answers with `status`; a request is recorded and granted as `grants` says.
class FakeNotifications final : public Notifications {
public:
    AuthorizationStatus authorizationStatus() override { return status; }

    void requestAuthorization(Options options, std::function<void(bool granted)> completion) override {
        requests.push_back(options);
        if (completion) completion(grants);
    }

    AuthorizationStatus status = AuthorizationStatus::notDetermined;
    bool grants = true;
    std::vector<Options> requests;
};

}  // namespace tovira
