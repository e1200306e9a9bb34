#pragma once

#include <optional>
#include <vector>

#include "calls/call_recorder.h"
#include "ui/kit/view.h"
#include "ui/recording/recording_pill_content.h"

namespace tovira::kit {
class ViewContext;
}

namespace tovira {

// The live pill over the running recording: it follows the recorder's start,
// level history and problems, and draws nothing once no recording runs.
struct LivePill {
    CallRecorder* recorder = nullptr;
    std::optional<CallQuestion> question = std::nullopt;

    // The last five entries of the history, oldest first, each the louder
    // of its two tracks.
    static std::vector<float> levels(const std::vector<TrackLevels>& history);

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
