#pragma once

#include <string>

#include "ui/kit/color.h"
#include "ui/kit/view.h"

namespace tovira {

// A labelled horizontal level bar, as the recording check shows one track.
struct LevelRow {
    std::string title;
    // 0 to 1.
    float level = 0;
    kit::Color color;

    kit::View body() const;
};

// A level as assistive technology reads it: whole per cent, cut, not rounded.
std::string levelPercentText(float level);

}  // namespace tovira
