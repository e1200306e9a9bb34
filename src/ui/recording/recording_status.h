#pragma once

#include <functional>
#include <optional>
#include <string>

#include "calls/call_recorder.h"
#include "platform/pasteboard.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"

namespace tovira {

// The live recording panel bound to the call recorder: drawn exactly while
// the recorder records or starts, rebuilt as its levels, problems and call
// change.
struct RecordingStatus {
    CallRecorder* recorder = nullptr;
    std::optional<std::string> microphoneName = std::nullopt;
    bool modelsReady = false;
    Pasteboard* pasteboard = nullptr;
    std::function<void()> openOtherAppsSettings = {};

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
