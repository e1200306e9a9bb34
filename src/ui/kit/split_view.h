#pragma once

#include "ui/kit/view.h"

namespace tovira::kit {

// The widths a split view's sidebar may take; it starts at the ideal width
// and the user drags the divider between the minimum and the maximum.
struct SplitColumn {
    double min = 200;
    double ideal = 250;
    double max = 400;
};

// A sidebar column and a detail area beside it, with a divider between them
// that the user can drag. The sidebar's width is kept by the split view's
// identity.
View NavigationSplitView(SplitColumn sidebar, View sidebarContent, View detail);

}  // namespace tovira::kit
