/*
 * Turns seconds into a short localized length, choosing the unit by size.
 */
#include "records/duration_text.h"

#include <cmath>
#include <cstdint>

#include "base/localized.h"

namespace tovira {

std::string durationText(double seconds) {
    const double rounded = std::round(seconds);
    // NaN and infinity must leave before the cast, which is undefined for them.
    if (!std::isfinite(rounded)) return localized("%lld с", 0);
    const auto s = static_cast<std::int64_t>(std::fmin(std::fmax(rounded, 0.0), 10'000'000.0));
    if (s <= 59) return localized("%lld с", s);
    // Rounding up moves the hour border: 3540 s is 59 minutes, 3541 s already 60, shown as 1 hour
    // 0 minutes.
    const std::int64_t minutes = (s + 59) / 60;
    if (minutes <= 59) return localized("%lld хв", minutes);
    return localized("%lld год %lld хв", minutes / 60, minutes % 60);
}

}  // namespace tovira
