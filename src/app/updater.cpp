/*
 * Serves as the updater's delegate: it keeps a scheduled update off the screen during a recording,
 * and names a version the updater did not show until the user attends to it or the session ends.
 */
#include "app/updater.h"

namespace tovira {

Updater::Updater(UpdateFramework* framework, std::function<bool()> isRecording, UpdateAlerts alerts)
    : isRecording_(std::move(isRecording)) {
    // The controller is the last field, so the delegate's other fields exist before the framework
    // gets it and outlive the controller.
    if (framework) controller_ = framework->start(*this, std::move(alerts));
}

bool Updater::standardUserDriverShouldHandleShowingScheduledUpdate(const AvailableUpdate&, bool) {
    return !(isRecording_ && isRecording_());
}

void Updater::standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const AvailableUpdate& update) {
    if (!handleShowingUpdate) waitingVersion_.set(update.displayVersion);
}

void Updater::standardUserDriverDidReceiveUserAttention(const AvailableUpdate&) { waitingVersion_.set(std::nullopt); }

void Updater::standardUserDriverWillFinishUpdateSession() { waitingVersion_.set(std::nullopt); }

}  // namespace tovira
