#pragma once

#include <string>
#include <vector>

#include "ui/kit/view.h"

namespace tovira {

// One shared style or mark shown on a sample, for renders and previews.
struct StyleSample {
    // The style and its options, then the state: "CardButtonStyle(width: 200, large: true) disabled".
    std::string name;
    kit::View view;
};

// Every shared style in each of its options and states (a button enabled,
// disabled and as it looks pressed), the glow on a record badge and the mark
// in a square and a wide frame. Draw them in a light and a dark scheme.
std::vector<StyleSample> styleSamples();

}  // namespace tovira
