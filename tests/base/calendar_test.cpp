/*
 * Tests Calendar, Date and Iso8601 against fixed instants rather than the current time. Expected
 * moments are written as UTC text and turned into a Date by utc(), which rests on Iso8601::parse,
 * so a fault in the parser shows up in the Calendar tests too. A Calendar joins a locale to a time
 * zone, and the cases sit near midnight, month ends and clock changes, where counting seconds and
 * counting calendar days give different answers. The tests share no state, but one sets the TZ
 * variable of the process.
 */
#include "base/calendar.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/environment_variable.h"

namespace tovira {
namespace {

// Throws when the parser refuses the text, so a mistyped literal ends the test with that text as
// the message instead of reading an empty optional.
Date utc(std::string_view text) {
    std::optional<Date> date = Iso8601::parse(text);
    if (!date) throw std::invalid_argument(std::string(text));
    return *date;
}

TEST(Calendar, ComponentsOfAKnownDate) {
    const Calendar kyiv("uk_UA", "Europe/Kyiv");
    // Before the spring change Kyiv is two hours ahead of UTC.
    EXPECT_EQ(kyiv.components(utc("2026-03-11T12:05:09Z").adding(0.75)),
              (DateComponents{.year = 2026, .month = 3, .day = 11, .hour = 14, .minute = 5, .second = 9, .weekday = 4}));
    // Weekdays run from 1 for Sunday to 7 for Saturday even under uk_UA, where the week begins on
    // Monday.
    EXPECT_EQ(kyiv.components(utc("2026-03-15T10:00:00Z")).weekday, 1);  // Sunday
    EXPECT_EQ(kyiv.components(utc("2026-03-14T10:00:00Z")).weekday, 7);  // Saturday
    // The way back from fields to an instant: 14:05:09 in Kyiv less two hours. The weekday is left
    // out because the date alone settles it.
    EXPECT_EQ(kyiv.date({.year = 2026, .month = 3, .day = 11, .hour = 14, .minute = 5, .second = 9}),
              utc("2026-03-11T12:05:09Z"));
}

TEST(Calendar, FieldsOutOfRangeCarryOver) {
    const Calendar calendar("en_US", "UTC");
    // 32 January is one day past the 31st, so it becomes 1 February; the hour, minute and second
    // left out count as zero.
    EXPECT_EQ(calendar.date({.year = 2026, .month = 1, .day = 32}), utc("2026-02-01T00:00:00Z"));
    // Two fields carry at once: month 13 of 2026 is January 2027, and hour 25 of the 1st is 01:00
    // on the 2nd.
    EXPECT_EQ(calendar.date({.year = 2026, .month = 13, .day = 1, .hour = 25}), utc("2027-01-02T01:00:00Z"));
}

TEST(Calendar, TheDayBoundaryFollowsTheTimeZone) {
    // This is 01:30 on the 15th in Kyiv (UTC+2) but 15:30 on the 14th in Los Angeles (UTC-8).
    const Date lateEvening = utc("2026-12-14T23:30:00Z");
    // Only two and a half hours before the other instant, yet 23:00 on the 14th in Kyiv, so local
    // midnight falls between the two there and nowhere else in the table.
    const Date earlier = utc("2026-12-14T21:00:00Z");
    struct Case {
        std::string zone;
        int day;
        // Local midnight written as UTC: 00:00 on the 15th in Kyiv is 22:00Z on the 14th.
        std::string startOfDay;
        bool sameDayAsEarlier;
        std::string dayAndMonth;
    };
    const std::vector<Case> cases = {
        {"UTC", 14, "2026-12-14T00:00:00Z", true, "14 грудня"},
        {"Europe/Kyiv", 15, "2026-12-14T22:00:00Z", false, "15 грудня"},
        {"America/Los_Angeles", 14, "2026-12-14T08:00:00Z", true, "14 грудня"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const Calendar calendar("uk_UA", c.zone);
        EXPECT_EQ(calendar.components(lateEvening).day, c.day);
        EXPECT_EQ(Iso8601::format(calendar.startOfDay(lateEvening)), c.startOfDay);
        EXPECT_EQ(calendar.isSameDay(lateEvening, earlier), c.sameDayAsEarlier);
        EXPECT_EQ(calendar.format(lateEvening, "dMMMM"), c.dayAndMonth);
    }
}

TEST(Calendar, DaysAcrossClockChanges) {
    const Calendar kyiv("uk_UA", "Europe/Kyiv");
    // Clocks go forward on 29 March 2026: that day has 23 hours.
    const Date saturdayNoon = kyiv.date({.year = 2026, .month = 3, .day = 28, .hour = 12});
    // A day is added on the wall clock, not as 86400 seconds. Saturday noon is 10:00Z and Sunday
    // noon 09:00Z, 23 hours later; a fixed 24 hours would land on 13:00.
    const Date sundayNoon = kyiv.addingDays(saturdayNoon, 1);
    EXPECT_EQ(sundayNoon, utc("2026-03-29T09:00:00Z"));
    EXPECT_EQ(kyiv.components(sundayNoon).hour, 12);
    EXPECT_EQ(kyiv.startOfDay(kyiv.addingDays(sundayNoon, 1)).timeIntervalSince(kyiv.startOfDay(sundayNoon)),
              23 * 3600);
    // Noon to noon over these two days is 47 hours, so dividing by 24 and rounding down would give
    // 1.
    EXPECT_EQ(kyiv.daysBetween(saturdayNoon, kyiv.addingDays(saturdayNoon, 2)), 2);

    // In 2018 São Paulo skipped from 23:59:59 on 3 November to 01:00 on the
    // 4th: that day starts at 01:00.
    const Calendar saoPaulo("pt_BR", "America/Sao_Paulo");
    const Date noon = saoPaulo.date({.year = 2018, .month = 11, .day = 4, .hour = 12});
    // There is no local midnight to return, so the first moment that exists is the answer: 01:00
    // at UTC-2 is 03:00Z.
    EXPECT_EQ(saoPaulo.startOfDay(noon), utc("2018-11-04T03:00:00Z"));
    EXPECT_EQ(saoPaulo.daysBetween(saoPaulo.addingDays(noon, -1), noon), 1);
}

TEST(Calendar, DaysBetweenCountsCalendarDays) {
    const Calendar kyiv("uk_UA", "Europe/Kyiv");
    const Date now = utc("2025-12-31T22:10:00Z");  // 00:10 on 1 January 2026 in Kyiv
    struct Case {
        std::string when;
        int days;
    };
    const std::vector<Case> cases = {
        {"2025-12-31T21:59:00Z", 1},   // 23:59 on New Year's Eve: yesterday, across the year
        {"2025-12-31T22:00:00Z", 0},   // midnight
        {"2025-12-30T21:00:00Z", 2},
        {"2026-01-02T12:00:00Z", -1},  // tomorrow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // The count is positive when the first argument lies on the earlier day. Local dates
        // decide, not hours: 21:00Z on 30 December is 23:00 in Kyiv, 25 hours before now but two
        // dates back.
        EXPECT_EQ(kyiv.daysBetween(utc(c.when), now), c.days);
        EXPECT_EQ(kyiv.isSameDay(utc(c.when), now), c.days == 0);
    }
    EXPECT_TRUE(kyiv.isSameDay(utc("2025-12-31T21:59:00Z"), kyiv.addingDays(now, -1)));
}

TEST(Calendar, AddingMonthsKeepsTheDayWhereTheMonthHasIt) {
    const Calendar calendar("uk_UA", "UTC");
    struct Case {
        std::string from;
        int months;
        std::string to;
    };
    // A day the target month lacks is cut to its last day and does not run over into the next
    // month: 31 January plus one month is 28 February, or 29 in leap year 2024.
    const std::vector<Case> cases = {
        {"2026-01-31T10:00:00Z", 1, "2026-02-28T10:00:00Z"},
        {"2024-01-31T10:00:00Z", 1, "2024-02-29T10:00:00Z"},
        {"2026-03-31T10:00:00Z", -1, "2026-02-28T10:00:00Z"},
        {"2026-11-15T10:00:00Z", 3, "2027-02-15T10:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(Iso8601::format(calendar.addingMonths(utc(c.from), c.months)), c.to);
    }
    // The fraction of a second survives the trip through calendar fields. 0.25 has an exact binary
    // form, so comparing for equality is sound.
    EXPECT_EQ(calendar.addingDays(utc("2026-12-31T10:00:00Z").adding(0.25), 1), utc("2027-01-01T10:00:00Z").adding(0.25));
}

TEST(Calendar, UnknownTimeZoneIsRefused) {
    // ICU itself answers an unknown zone name with a zone that behaves as GMT, so a refusal has to
    // be made on purpose.
    EXPECT_THROW(Calendar("uk_UA", "Europe/Atlantis"), std::invalid_argument);
}

TEST(Calendar, CurrentTimeZoneFollowsTZ) {
    const testing::EnvironmentVariable zone("TZ", "Asia/Tokyo");
    EXPECT_EQ(Calendar::currentTimeZone(), "Asia/Tokyo");
}

TEST(Calendar, FormatsBySkeletonInTheLocale) {
    // The same moment is 08:05 in New York, already on summer time, and 12:05 in London, which is
    // not.
    const Date date = utc("2026-03-11T12:05:00Z");  // Wednesday 11 March, 14:05 in Kyiv
    struct Case {
        std::string locale;
        std::string zone;
        // A skeleton lists the fields wanted; the locale supplies order, punctuation and word
        // forms. The letter j asks for the locale's own hour cycle, hence 14:05 in one row and
        // 8:05 AM in another.
        std::string skeleton;
        std::string expected;
    };
    // What ICU 72's data gives; U+202F is the narrow no-break space.
    const std::vector<Case> cases = {
        {"uk_UA", "Europe/Kyiv", "EEEEdMMMM", "середа, 11 березня"},
        {"uk_UA", "Europe/Kyiv", "EEEEdMMMMy", "середа, 11 березня 2026\u202Fр."},
        {"uk_UA", "Europe/Kyiv", "EEEdMMM", "ср, 11 бер."},
        {"uk_UA", "Europe/Kyiv", "dMMMM", "11 березня"},
        {"uk_UA", "Europe/Kyiv", "jmm", "14:05"},
        {"uk_UA", "Europe/Kyiv", "EEE", "ср"},
        {"en_US", "America/New_York", "EEEEdMMMM", "Wednesday, March 11"},
        {"en_US", "America/New_York", "jmm", "8:05\u202FAM"},
        {"en_GB", "Europe/London", "jmm", "12:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale + " " + c.skeleton);
        EXPECT_EQ(Calendar(c.locale, c.zone).format(date, c.skeleton), c.expected);
    }
    EXPECT_EQ(Text::capitalizedFirstCharacter(Calendar("uk_UA", "Europe/Kyiv").format(date, "EEEEdMMMM"), "uk_UA"),
              "Середа, 11 березня");
}

TEST(Calendar, FormatsByPattern) {
    const Calendar utcCalendar("en_US_POSIX", "UTC");
    EXPECT_EQ(utcCalendar.formatPattern(utc("2026-12-14T23:30:00Z"), "yyyy-MM-dd"), "2026-12-14");
    EXPECT_EQ(utcCalendar.formatPattern(utc("2026-12-15T00:30:00Z"), "yyyy-MM-dd"), "2026-12-15");
    // Unlike a skeleton, a pattern fixes order and punctuation; the locale still gives the month
    // name and the zone still moves the date.
    EXPECT_EQ(Calendar("uk_UA", "Europe/Kyiv").formatPattern(utc("2026-12-14T23:30:00Z"), "d MMMM, HH:mm"),
              "15 грудня, 01:30");
}

TEST(Calendar, CopiesAreIndependent) {
    Calendar original("uk_UA", "Europe/Kyiv");
    Calendar copy = original;
    // Replacing the original after the copy would show through if the two shared state: at 23:30Z
    // it is the 15th in Kyiv and the 14th in UTC.
    original = Calendar("en_US", "UTC");
    EXPECT_EQ(copy.timeZone(), "Europe/Kyiv");
    EXPECT_EQ(copy.components(utc("2026-12-14T23:30:00Z")).day, 15);
    EXPECT_EQ(original.components(utc("2026-12-14T23:30:00Z")).day, 14);
}

TEST(CalendarIso8601, WritesUtcWholeSeconds) {
    struct Case {
        Date date;
        std::string text;
    };
    // Fractions are rounded down, not towards zero: -0.5 belongs to the last second of 1969. The
    // first two rows also show that Date counts from 2001 while Unix time counts from 1970.
    const std::vector<Case> cases = {
        {Date{0}, "2001-01-01T00:00:00Z"},
        {Date::fromUnixSeconds(0), "1970-01-01T00:00:00Z"},
        {Date::fromUnixSeconds(-0.5), "1969-12-31T23:59:59Z"},
        {utc("2026-12-14T17:11:21Z").adding(0.9), "2026-12-14T17:11:21Z"},
        {utc("2024-02-29T23:59:59Z"), "2024-02-29T23:59:59Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Iso8601::format(c.date), c.text);
    }
    EXPECT_EQ(Iso8601::parse("2026-12-14T17:11:21Z")->unixSeconds(), 1797268281);
}

TEST(CalendarIso8601, ReadsOnlyTheExactForm) {
    // Fields out of range are refused here, not carried over as Calendar::date does. The signed
    // text near the end has the same 20 characters as the exact form, so checking length alone
    // would let it through.
    for (std::string_view text :
         {"2026-12-14T17:11:21.000Z", "2026-12-14T17:11:21+00:00", "2026-12-14T17:11:21", "2026-12-14t17:11:21z",
          "2026-12-14 17:11:21Z", " 2026-12-14T17:11:21Z", "2026-12-14", "2026-02-29T00:00:00Z",
          "2026-13-01T00:00:00Z", "2026-00-10T00:00:00Z", "2026-12-00T00:00:00Z", "2026-12-14T24:00:00Z",
          "2026-12-14T23:60:00Z", "2026-12-14T23:59:60Z", "+2026-12-14T17:11:2Z", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Iso8601::parse(text));
    }
    EXPECT_TRUE(Iso8601::parse("2024-02-29T00:00:00Z"));
}

}  // namespace
}  // namespace tovira
