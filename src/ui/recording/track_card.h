#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calls/recording_problem.h"
#include "ui/kit/color.h"
#include "ui/kit/view.h"

namespace tovira {

// One track of the live recording panel: its name, where its sound comes
// from, its current problem and the recent history of its level.
struct TrackCard {
    std::string title = {};
    std::string source = {};
    // Oldest first, each 0 to 1.
    std::vector<float> levels = {};
    kit::Color color = {};
    // The recording runs; false while it is starting.
    bool isLive = false;
    std::optional<RecordingProblem> problem = std::nullopt;
    // What "Відкрити налаштування" does for a denied other-apps permission:
    // opens the desktop's settings for that permission.
    std::function<void()> openSettings = {};

    kit::View body() const;
};

// A problem's message on the soft warning ground the track cards show it
// on, with the settings button of a denied other-apps permission.
kit::View recordingProblemBanner(RecordingProblem problem, const std::function<void()>& openSettings = {});

}  // namespace tovira
