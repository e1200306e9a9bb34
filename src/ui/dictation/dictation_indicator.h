#pragma once

#include "dictation/dictation_phase.h"
#include "ui/kit/view.h"

namespace tovira {

// The level meter of the pill: five bars of fixed weights.
struct LevelBars {
    static constexpr double weights[5] = {0.45, 0.75, 1.0, 0.75, 0.45};

    float level = 0;

    // A bar's height in points at `level` (0 to 1).
    static double barHeight(double weight, float level);
    kit::View body() const;
};

// The dark pill that floats by the caret: the level while listening, a
// spinner while recognizing, or a notice.
struct DictationIndicator {
    // From this many characters on, a notice wraps in a fixed width.
    static constexpr std::size_t wrapsFrom = 35;
    static constexpr double noticeWidth = 280;

    DictationPhase phase;
    float level = 0;
    // The model has not been loaded yet: the first recognition takes long.
    bool isFirstLoad = false;

    kit::View body() const;
};

}  // namespace tovira
