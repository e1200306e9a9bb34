#pragma once

#include "base/defaults.h"
#include "ui/kit/component.h"

namespace tovira {

// The first-run window's content until its own view is wired in: it ends
// the first run as the tour does, into the main window.
struct PlaceholderOnboarding {
    Defaults& defaults;

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
