#pragma once

#include <string>

namespace tovira {

// A moment within a recording: "1:05" below an hour, "1:02:05" from one hour.
// The seconds are cut to whole ones and kept within 0 … 10 000 000 (a value
// that is not finite counts as 0). Never localized.
std::string timeText(double seconds);

}  // namespace tovira
