#pragma once

#include <optional>

#include "ui/kit/component.h"
#include "ui/kit/view.h"

namespace tovira {

// A thin progress bar: filled to `progress` when it is known; while work of
// open-ended length runs, a segment slides to and fro (still at the leading
// end when the system asks for reduced motion).
struct ProcessingBar {
    std::optional<double> progress = std::nullopt;
    bool isActive = false;

    // Whether the bar shows the sliding segment.
    bool isSliding() const { return !progress && isActive; }

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
