#pragma once

#include <compare>

namespace tovira {

// An instant of wall time, held as the record format holds it: seconds (with
// fraction) since 2001-01-01 00:00:00 UTC.
struct Date {
    // Seconds from 1970-01-01 to 2001-01-01.
    static constexpr double unixEpochOffset = 978307200.0;

    double secondsSince2001 = 0;

    static constexpr Date fromUnixSeconds(double seconds) { return Date{seconds - unixEpochOffset}; }
    constexpr double unixSeconds() const { return secondsSince2001 + unixEpochOffset; }
    constexpr Date adding(double seconds) const { return Date{secondsSince2001 + seconds}; }
    constexpr double timeIntervalSince(Date other) const { return secondsSince2001 - other.secondsSince2001; }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace tovira
