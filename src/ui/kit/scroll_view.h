#pragma once

#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira::kit {

struct ScrollViewOptions {
    Axis axis = Axis::vertical;
    bool showsIndicators = true;
};

// Content that scrolls along one axis inside the space offered; the content
// is offered no length along that axis, so it takes its ideal length. The
// offset is kept by the scroll view's identity.
View ScrollView(View content, ScrollViewOptions options = {});

}  // namespace tovira::kit
