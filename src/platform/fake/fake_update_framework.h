#pragma once

#include <memory>

#include "platform/update_framework.h"

namespace tovira {

// An updater that checks nothing: it keeps whom it reports to and what it
// shows with, and counts the checks asked of it.
class FakeUpdateFramework final : public UpdateFramework {
public:
    std::unique_ptr<UpdaterController> start(UpdateUserDriverDelegate& started, UpdateAlerts shows) override {
        delegate = &started;
        alerts = std::move(shows);
        return std::make_unique<Controller>(checks);
    }

    UpdateUserDriverDelegate* delegate = nullptr;
    UpdateAlerts alerts;
    int checks = 0;

private:
    struct Controller final : UpdaterController {
        explicit Controller(int& checks) : checks(checks) {}
        void checkForUpdates() override { ++checks; }
        int& checks;
    };
};

}  // namespace tovira
