#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace tovira {

// The fields of a moment in a calendar. `weekday` counts 1 = Sunday to
// 7 = Saturday; it is filled in when a Date is taken apart and ignored when
// one is put together.
struct DateComponents {
    int year = 2001;
    int month = 1;   // 1 … 12
    int day = 1;     // 1 … 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// The Gregorian calendar in a locale (which decides the formats and the first
// day of the week) and a time zone (which decides where days begin). A value:
// copies are independent. One object belongs to one thread at a time.
class Calendar {
public:
    // `locale` is an ICU locale id ("uk_UA"); `timeZone` an IANA id
    // ("Europe/Kyiv", "UTC"). An unknown zone throws std::invalid_argument.
    Calendar(std::string locale, std::string timeZone);
    ~Calendar();
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;

    // The IANA id of the system's time zone now ($TZ, else /etc/localtime);
    // "UTC" when the system names none that is known.
    static std::string currentTimeZone();

    const std::string& locale() const { return locale_; }
    const std::string& timeZone() const { return timeZone_; }

    // The fields of `date`; the fraction of its second is dropped.
    DateComponents components(Date date) const;
    // The moment with these fields. Fields out of range carry over (day 32 of
    // January is 1 February); a wall time that a clock change skips lands
    // after the change.
    Date date(const DateComponents& components) const;

    // The first moment of the day that holds `date`.
    Date startOfDay(Date date) const;
    // The same wall time `days` days (or months) later, the day of the month
    // kept where the month has it (31 January and one month is 28 or 29
    // February); negative counts go back.
    Date addingDays(Date date, int days) const;
    Date addingMonths(Date date, int months) const;
    bool isSameDay(Date a, Date b) const;
    // Whole days from the start of `from`'s day to the start of `to`'s day:
    // 1 from any time yesterday to any time today, negative backwards.
    int daysBetween(Date from, Date to) const;

    // `date` in the locale's own pattern for the fields of `skeleton` ("yMMMd",
    // "EEEEdMMMM", "jmm"), as the locale's pattern generator arranges them.
    std::string format(Date date, std::string_view skeleton) const;
    // `date` with an explicit ICU pattern ("yyyy-MM-dd"), in this locale.
    std::string formatPattern(Date date, std::string_view pattern) const;

private:
    icu::Calendar& at(Date date) const;
    // `field` is an ICU calendar field (UCalendarDateFields), kept as int so
    // this header needs no ICU enumerations.
    Date adding(Date date, int field, int amount) const;

    std::string locale_;
    std::string timeZone_;
    std::unique_ptr<icu::Calendar> calendar_;
};

// The ISO 8601 internet form the journal stores: UTC, whole seconds, "Z"
// (2026-12-14T17:11:21Z).
class Iso8601 {
public:
    Iso8601() = delete;

    // The fraction of a second is dropped (toward the past).
    static std::string format(Date date);
    // Exactly the form above, years 0000 to 9999; anything else (a fraction,
    // an offset, a lower-case letter, an impossible day) is none.
    static std::optional<Date> parse(std::string_view text);
};

}  // namespace tovira
