#pragma once

#include <functional>

#include "ui/kit/view.h"

namespace tovira {

// The sidebar entry of the Today page.
struct TodayRow {
    bool selected = false;
    std::function<void()> select = {};

    kit::View body() const;
};

}  // namespace tovira
