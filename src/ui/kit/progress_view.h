#pragma once

#include "ui/kit/view.h"

namespace tovira::kit {

// A determinate bar, filled to `fraction` (0 to 1) in the tint colour; it
// takes the width offered.
View ProgressView(double fraction);
// A spinning indicator of work of unknown length, sized by the control size.
View ProgressView();

}  // namespace tovira::kit
