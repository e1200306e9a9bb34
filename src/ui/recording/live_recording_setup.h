#pragma once

#include <functional>
#include <memory>

#include "audio/recording_permissions.h"
#include "calls/call_recorder.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"
#include "ui/recording/recording_check.h"
#include "ui/recording/recording_setup_action.h"

namespace tovira {

// The recording setup screen bound to the application's permissions and call
// recorder, with a recording check of its own made the first time it shows.
// Leaving the screen, or a recording that begins to start, stops the check.
struct LiveRecordingSetup {
    RecordingPermissions* permissions = nullptr;
    CallRecorder* recorder = nullptr;
    // Makes the screen's check.
    std::function<std::unique_ptr<RecordingCheck>()> makeCheck = {};

    // What the screen keeps while it lives: its check, and a permission
    // request under way (it blocks, so it runs on a worker).
    struct Kept {
        std::unique_ptr<RecordingCheck> check;
        Task<void> request;
    };

    static void perform(const RecordingSetupAction& action, RecordingPermissions& permissions, Kept& kept,
                        MainQueue& main);

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
