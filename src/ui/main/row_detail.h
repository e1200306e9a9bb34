#pragma once

#include <string>

#include "base/calendar.h"
#include "records/meeting.h"

namespace tovira {

// The line a processed meeting's row shows: its start time, its length and,
// when its summary has any, the counts of decisions and next steps
// ("14:05 · 32 хв · 2 рішення, 5 кроків"). The time is in `calendar`'s
// locale and zone.
std::string rowDetail(const Meeting& meeting, const Calendar& calendar);
// The same in the application's calendar.
std::string rowDetail(const Meeting& meeting);

// "N рішення" and "N крок" with the word in the Ukrainian plural form for N.
std::string decisionCountText(std::int64_t count);
std::string stepCountText(std::int64_t count);

}  // namespace tovira
