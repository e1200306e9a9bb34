#pragma once

#include <string>

#include "ui/kit/color.h"
#include "ui/kit/view.h"

namespace tovira {

// A small coloured count on a capsule.
struct CountChip {
    std::string text;
    kit::Color color;
    kit::Color fill;

    kit::View body() const;
};

}  // namespace tovira
