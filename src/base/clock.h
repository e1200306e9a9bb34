#pragma once

#include <cstdint>
#include <mutex>

#include "base/date.h"

namespace tovira {

// Every reading of time goes through a Clock, so tests can drive time by hand.
// Thread-safe: audio queues read host time while the main thread reads the rest.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall time.
    virtual Date now() const = 0;
    // Seconds since boot, stopping while the machine sleeps. Timers run on it.
    virtual double uptime() const = 0;
    // Seconds since boot, counting across sleep.
    virtual double continuous() const = 0;
    // Host time ticks, the stamps on audio buffers; ticks are nanoseconds and
    // run with `uptime`.
    virtual std::uint64_t hostTime() const = 0;

    static constexpr std::uint64_t hostTimeToNanos(std::uint64_t ticks) { return ticks; }
    static constexpr std::uint64_t nanosToHostTime(std::uint64_t nanos) { return nanos; }
    static constexpr double hostTimeToSeconds(std::uint64_t ticks) { return static_cast<double>(ticks) / 1e9; }
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double uptime() const override;
    double continuous() const override;
    std::uint64_t hostTime() const override;
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{0}, double uptime = 1000);

    Date now() const override;
    double uptime() const override;
    double continuous() const override;
    std::uint64_t hostTime() const override;

    // Time passes: every reading moves on by `seconds`.
    void advance(double seconds);
    void advanceNanos(std::int64_t nanos);
    // The machine sleeps for `seconds`: wall time and the continuous clock move,
    // uptime and host time do not.
    void sleep(double seconds);
    // The wall clock is set (the user changes the date); nothing else moves.
    void setNow(Date date);

private:
    // Whole nanoseconds, so that many small steps add up exactly to a timer's
    // due time (ten steps of 0.1 s reach a 1 s timer).
    static std::int64_t toNanos(double seconds);

    mutable std::mutex mutex_;
    Date now_;
    std::int64_t uptimeNanos_;
    std::int64_t continuousNanos_;
};

}  // namespace tovira
