#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/color.h"
#include "ui/kit/view.h"
#include "ui/onboarding/onboarding_state.h"

namespace tovira {

// 34 bars of 4 points, 3 apart, centred on the strip's middle line; a bar
// without a height is a 3-point stub.
struct LaneBars {
    std::vector<double> heights;
    kit::Color color;
    kit::View body() const;
};

// One audio lane: its title and time over its bars, on a card.
struct LaneCard {
    std::string title;
    std::optional<std::string> trailing;
    std::vector<double> bars;
    kit::Color color;
    double height = 34;
    kit::View body() const;
};

// One on-device model: its name and size, its download bar, a note.
struct ModelCard {
    OnboardingState::Model model;
    std::optional<std::string> note;
    kit::View body() const;
    // How much of the bar is filled.
    double fill() const { return model.isReady ? 1 : model.share; }
    // The line under the bar, if any, and whether it is the failure's.
    std::optional<std::string> line() const;
};

// The compact models progress of the bottom bar.
struct ModelsPill {
    double progress = 0;
    int percent = 0;
    bool isReady = false;
    kit::View body() const;
    std::string text() const;
};

// The wave-shaped progress line: the accent wave shows from the left edge
// up to `fraction` of the width.
struct WaveProgress {
    double fraction = 0;
    kit::View body() const;
};

}  // namespace tovira
