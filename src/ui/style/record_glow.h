#pragma once

#include "ui/kit/view.h"

namespace tovira {

// The glow beneath a record button or badge, in the palette's glow colour.
// On a dark appearance it is an even halo; on a light one it is tighter and
// falls below the content, where a halo would be lost on the pale paper.
struct RecordGlow {
    bool small = false;

    // The shadow the glow is drawn as in `scheme`.
    kit::Shadow shadow(kit::ColorScheme scheme) const;
    // `content` with the glow beneath it, following the colour scheme the
    // content is drawn in.
    kit::View body(kit::View content) const;
};

}  // namespace tovira
