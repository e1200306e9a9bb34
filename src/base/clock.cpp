/*
 * Reads time from the kernel's clocks or from counters that tests move. The manual clock keeps
 * wall time apart from two nanosecond counters: advancing moves all three, sleeping leaves uptime
 * behind, and setting the date touches wall time alone. Its mutex makes each reading or step
 * atomic.
 */
#include "base/clock.h"

#include <cmath>
#include <ctime>

namespace tovira {
namespace {

double readSeconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

Date SystemClock::now() const { return Date::fromUnixSeconds(readSeconds(CLOCK_REALTIME)); }

double SystemClock::uptime() const { return readSeconds(CLOCK_MONOTONIC); }

double SystemClock::continuous() const { return readSeconds(CLOCK_BOOTTIME); }

std::uint64_t SystemClock::hostTime() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Integer arithmetic keeps every nanosecond; 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Rounds to the nearest nanosecond instead of truncating, so 0.1 s is exactly 100000000.
std::int64_t ManualClock::toNanos(double seconds) { return std::llround(seconds * 1e9); }

// Both counters start equal; only sleep separates them.
ManualClock::ManualClock(Date start, double uptime)
    : now_(start), uptimeNanos_(toNanos(uptime)), continuousNanos_(toNanos(uptime)) {}

Date ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

double ManualClock::uptime() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(uptimeNanos_) / 1e9;
}

double ManualClock::continuous() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(continuousNanos_) / 1e9;
}

std::uint64_t ManualClock::hostTime() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint64_t>(uptimeNanos_);
}

void ManualClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ = now_.adding(seconds);
    uptimeNanos_ += toNanos(seconds);
    continuousNanos_ += toNanos(seconds);
}

void ManualClock::advanceNanos(std::int64_t nanos) {
    std::lock_guard lock(mutex_);
    now_ = now_.adding(static_cast<double>(nanos) / 1e9);
    uptimeNanos_ += nanos;
    continuousNanos_ += nanos;
}

void ManualClock::sleep(double seconds) {
    std::lock_guard lock(mutex_);
    now_ = now_.adding(seconds);
    // Uptime stays put, so after sleep(5) the continuous clock is 5 s further ahead of it.
    continuousNanos_ += toNanos(seconds);
}

void ManualClock::setNow(Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
}

}  // namespace tovira
