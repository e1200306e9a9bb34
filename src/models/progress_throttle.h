#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tovira {

// Lets a progress report through for a key when more than `interval`
// seconds have passed since the last one let through for that key; the first
// report of a key always passes. Not thread-safe: its owner guards it.
class ProgressThrottle {
public:
    explicit ProgressThrottle(double interval) : interval_(interval) {}

    // `now` in seconds on a monotonic clock. Returns whether to report.
    bool admit(std::string_view key, double now);

private:
    double interval_;
    std::map<std::string, double, std::less<>> lastReport_;
};

}  // namespace tovira
