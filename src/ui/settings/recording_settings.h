#pragma once

#include <functional>
#include <memory>

#include "audio/recording_permissions.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"
#include "ui/recording/recording_check.h"

namespace tovira {

// The second tab: the recording setup screen (both permissions and the
// two-track check), and below it the call offers, as a whole and per call
// application. The list of applications is asked of the call watcher when
// the tab shows and again whenever an application is seen for the first time.
struct RecordingSettings {
    RecordingPermissions* permissions = nullptr;
    CallRecorder* recorder = nullptr;
    CallWatcher* calls = nullptr;
    // Browser window titles can be read (the dictation controller's trust flag).
    bool readsTitles = false;
    // Makes the setup screen's own check.
    std::function<std::unique_ptr<RecordingCheck>()> makeCheck = {};

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
