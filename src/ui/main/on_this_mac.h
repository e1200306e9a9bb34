#pragma once

#include <string>

#include "ui/kit/view.h"

namespace tovira {

// The sidebar's footer card: everything stays on this computer, and how the
// local models stand.
struct OnThisMac {
    std::string status = {};

    kit::View body() const;
};

}  // namespace tovira
