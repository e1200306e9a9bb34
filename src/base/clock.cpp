#include "base/clock.h"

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
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

ManualClock::ManualClock(Date start, double uptime) : now_(start), uptime_(uptime), continuous_(uptime) {}

Date ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

double ManualClock::uptime() const {
    std::lock_guard lock(mutex_);
    return uptime_;
}

double ManualClock::continuous() const {
    std::lock_guard lock(mutex_);
    return continuous_;
}

std::uint64_t ManualClock::hostTime() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint64_t>(uptime_ * 1e9);
}

void ManualClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ = now_.adding(seconds);
    uptime_ += seconds;
    continuous_ += seconds;
}

void ManualClock::sleep(double seconds) {
    std::lock_guard lock(mutex_);
    now_ = now_.adding(seconds);
    continuous_ += seconds;
}

void ManualClock::setNow(Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
}

}  // namespace tovira
