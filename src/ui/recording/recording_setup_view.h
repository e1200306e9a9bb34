#pragma once

#include <functional>
#include <string>

#include "audio/recording_permissions.h"
#include "ui/kit/view.h"
#include "ui/recording/recording_check.h"
#include "ui/recording/recording_setup_action.h"

namespace tovira {

// The recording setup screen on plain values: the two permissions, each
// with what can be done about it, and the two-track check with its level
// bars, verdicts and hints.
struct RecordingSetupView {
    using Status = RecordingPermissions::Status;

    Status microphone = Status::unknown;
    Status otherApps = Status::unknown;
    RecordingCheck::State check = {};
    // No recording runs or starts.
    bool canCheck = true;
    std::function<void(const RecordingSetupAction&)> act = {};

    // The texts the screen reads from its values.
    static std::string permissionDetail(RecordingPermissions::Kind kind, Status status);
    std::vector<std::string> hints() const;
    std::string checkButtonTitle() const;

    kit::View body() const;
};

}  // namespace tovira
