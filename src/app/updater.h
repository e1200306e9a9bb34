#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/observable.h"
#include "platform/update_framework.h"

namespace tovira {

// Connects the application to its updater and keeps updates from
// interrupting a recording: an update found by a scheduled check while a
// recording runs is held back and named in `waitingVersion`, for a quiet
// reminder the user opens when convenient. Without an updater (a build with
// no feed, the usual case: the package manager updates the program) there
// is no controller and nothing is ever found. Main thread only.
class Updater final : public UpdateUserDriverDelegate {
public:
    // `framework` may be none; `alerts` show what the updater shows itself.
    Updater(UpdateFramework* framework, std::function<bool()> isRecording, UpdateAlerts alerts);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    const Observable<std::optional<std::string>>& waitingVersion() const { return waitingVersion_; }
    // Starts user-initiated checks; none without an updater.
    UpdaterController* controller() const { return controller_.get(); }

    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(const AvailableUpdate& update,
                                                              bool immediateFocus) override;
    void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const AvailableUpdate& update) override;
    void standardUserDriverDidReceiveUserAttention(const AvailableUpdate& update) override;
    void standardUserDriverWillFinishUpdateSession() override;

private:
    std::function<bool()> isRecording_;
    Observable<std::optional<std::string>> waitingVersion_;
    std::unique_ptr<UpdaterController> controller_;
};

}  // namespace tovira
