#include "models/progress_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovira {
namespace {

TEST(ProgressThrottleTest, AReportPassesWhenMoreThanTheIntervalHasGoneByForItsKey) {
    struct Event {
        const char* key;
        double time;
        bool passes;
    };
    // Events every quarter of a second (exact in binary, so the strict
    // comparison is what decides), for two keys throttled apart.
    const std::vector<Event> events = {
        {"a", 0.0, true},  {"a", 0.25, false}, {"b", 0.25, true},  {"a", 0.5, false},
        {"a", 0.75, true}, {"b", 0.75, false}, {"a", 1.0, false},  {"b", 1.0, true},
        {"a", 1.25, false}, {"a", 1.5, true},
    };
    ProgressThrottle throttle(0.5);
    for (const Event& event : events) {
        EXPECT_EQ(throttle.admit(event.key, event.time), event.passes) << event.key << " at " << event.time;
    }
}

}  // namespace
}  // namespace tovira
