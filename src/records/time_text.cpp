/*
 * Renders a number of seconds as a clock text, bounding the value before the integer casts.
 */
#include "records/time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tovira {

std::string timeText(double seconds) {
    // Infinity becomes 0, not the upper limit. 3725.9 is cut to 3725 and gives "1:02:05".
    double clamped = std::isfinite(seconds) ? std::fmin(std::fmax(seconds, 0.0), 10'000'000.0) : 0.0;
    const auto s = static_cast<std::int64_t>(clamped);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                      static_cast<int>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    }
    return text;
}

}  // namespace tovira
