#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/date.h"
#include "calls/detected_call.h"
#include "calls/recording_problem.h"
#include "ui/kit/view.h"

namespace tovira {

// The question shown below the live pill's line once the recorded call's
// application has ended.
struct CallQuestion {
    DetectedCall call;
    std::function<void()> stop;
    std::function<void()> keep;
};

// The live pill's drawing: a recording or problem mark, five level bars,
// the running time and a stop button on one 40-point line, with the
// question below it when there is one.
struct RecordingPillContent {
    static constexpr std::size_t barCount = 5;
    static constexpr double lineHeight = 40;

    Date startedAt;
    // The recent levels, oldest first, each 0 to 1.
    std::vector<float> levels = {};
    std::optional<RecordingProblem> problem = std::nullopt;
    std::optional<CallQuestion> question = std::nullopt;
    std::function<void()> stop = {};

    // Exactly five values: zeros in front of a shorter list, else its last five.
    static std::vector<float> barValues(const std::vector<float>& levels);
    // From 4 points at silence to 18 at full level.
    static double barHeight(float level);

    kit::View body() const;
};

// "Дзвінок у … завершився. Зупинити запис?"
std::string callEndedText(const DetectedCall& call);

}  // namespace tovira
