#pragma once

#include <functional>

#include "base/date.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// Content rebuilt at the start of every minute of the wall clock, given that
// minute's start.
View EveryMinuteTimeline(std::function<View(Date)> content);

}  // namespace tovira::kit
