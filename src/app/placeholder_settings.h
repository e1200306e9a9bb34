#pragma once

#include "ui/kit/view.h"

namespace tovira {

// The settings window's content until its own view is wired in.
struct PlaceholderSettings {
    kit::View body() const;
};

}  // namespace tovira
