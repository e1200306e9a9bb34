#pragma once

#include <functional>
#include <string>

#include "ui/kit/view.h"

namespace tovira {

// The sidebar's notice of a waiting update; pressing it shows the update.
struct UpdateBadge {
    std::string version = {};
    std::function<void()> show = {};

    kit::View body() const;
};

}  // namespace tovira
