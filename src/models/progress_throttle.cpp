/*
 * Remembers for each key when a report last passed and measures later ones against that time.
 */
#include "models/progress_throttle.h"

namespace tovira {

bool ProgressThrottle::admit(std::string_view key, double now) {
    const auto last = lastReport_.find(key);
    if (last == lastReport_.end()) {
        lastReport_.emplace(std::string(key), now);
        return true;
    }
    // A refused report leaves the stored time alone, so frequent calls cannot postpone the next
    // pass. With an interval of 1 and a pass at 10.0, 11.0 is refused and 11.5 passes.
    if (now - last->second <= interval_) return false;
    last->second = now;
    return true;
}

}  // namespace tovira
