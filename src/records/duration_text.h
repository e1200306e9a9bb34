#pragma once

#include <string>

namespace tovira {

// The length of a recording, localized: "45 с" under a minute, "2 хв" in
// minutes rounded up, from an hour "1 год 0 хв" (the minutes always shown).
// The seconds are rounded to the nearest whole one (halves away from zero)
// and kept within 0 … 10 000 000.
std::string durationText(double seconds);

}  // namespace tovira
