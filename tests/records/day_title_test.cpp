/*
 * Checks how dayTitle names a date as seen from a given "now": today, yesterday, or a written date
 * that carries the year only when it differs from the year of "now". The calendar passed in
 * decides both where a day begins and how the date is written. As "now" is an argument, the
 * results don't depend on the clock.
 */
#include "records/day_title.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/localized.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

const Calendar kyiv("uk_UA", "Europe/Kyiv");

Date inKyiv(int year, int month, int day, int hour, int minute = 0) {
    return kyiv.date({.year = year, .month = month, .day = day, .hour = hour, .minute = minute});
}

TEST(DayTitle, TodayYesterdayThenTheDate) {
    // Five minutes into the year, so yesterday lies in the old one: 23:59 on 31 December is six
    // minutes earlier and is still titled as yesterday, without a year.
    const Date newYear = inKyiv(2027, 1, 1, 0, 5);
    const Date march = inKyiv(2026, 3, 11, 14);
    struct Case {
        const char* name;
        Date date;
        Date now;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"earlier today", inKyiv(2027, 1, 1, 0, 1), newYear, "Сьогодні"},
        {"yesterday wins over the year", inKyiv(2026, 12, 31, 23, 59), newYear, "Вчора"},
        {"two days back carries the year", inKyiv(2026, 12, 30, 12), newYear, "Середа, 30 грудня 2026\u202Fр."},
        {"this year", inKyiv(2026, 3, 9, 9), march, "Понеділок, 9 березня"},
        {"tomorrow", inKyiv(2026, 3, 12, 9), march, "Четвер, 12 березня"},
        {"next year", inKyiv(2027, 1, 2, 12), march, "Субота, 2 січня 2027\u202Fр."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dayTitle(c.date, c.now, kyiv), c.title);
    }
}

TEST(DayTitle, DaysEndAtMidnightOfTheCalendarsZone) {
    // 23:30 UTC on 14 December is already the 15th in Kyiv.
    const Date lateEvening = *Iso8601::parse("2026-12-14T23:30:00Z");
    const Date nextMorning = *Iso8601::parse("2026-12-15T06:00:00Z");
    // In Kyiv the two moments are 01:30 and 08:00 on the 15th, one day. In UTC they fall on the
    // 14th and the 15th.
    EXPECT_EQ(dayTitle(lateEvening, nextMorning, kyiv), "Сьогодні");
    EXPECT_EQ(dayTitle(lateEvening, nextMorning, Calendar("uk_UA", "UTC")), "Вчора");
}

TEST(DayTitle, TheDateFollowsTheLocaleButTodayAndYesterdayArePlain) {
    testing::TempDir folder;
    // Translations for both words are on offer, and the expected titles below stay Ukrainian all
    // the same. Only the written dates change with the calendar's locale.
    folder.write("en.json", R"({"Сьогодні": "Today", "Вчора": "Yesterday"})");
    const Localized english(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "test"));
    const Localized::Override strings(english);

    const Calendar american("en_US", "Europe/Kyiv");
    const Date now = inKyiv(2026, 3, 11, 14);
    EXPECT_EQ(dayTitle(now, now, american), "Сьогодні");
    EXPECT_EQ(dayTitle(inKyiv(2026, 3, 10, 14), now, american), "Вчора");
    EXPECT_EQ(dayTitle(inKyiv(2026, 3, 9, 9), now, american), "Monday, March 9");
    EXPECT_EQ(dayTitle(inKyiv(2025, 3, 9, 9), now, Calendar("en_GB", "Europe/Kyiv")), "Sunday, 9 March 2025");
}

}  // namespace
}  // namespace tovira
