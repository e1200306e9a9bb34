/*
 * Reads due dates out of free Ukrainian, Russian and English text. Each phrase is parsed against a
 * reference moment and a calendar, and the result is printed as a line such as "2026-03-13
 * 00:00:00 day", so that the tables can hold plain strings. A day is its midnight, a week is the
 * midnight of its Monday, and a time keeps hour and minute. Later tests vary the reference, the
 * locale, the time zone and the number of threads around the same parser.
 */
#include "records/step_due.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/calendar.h"

namespace tovira {
namespace {

// Has to stay above the constant for the reference Wednesday, which is computed with it: objects
// at namespace scope are initialised in the order of their definition within a file.
const Calendar kyiv("uk_UA", "Europe/Kyiv");

// A wall time in Kyiv, "2026-03-11 10:00".
Date at(const std::string& wallTime, const Calendar& calendar = kyiv) {
    DateComponents fields;
    // sscanf returns how many fields it filled. A bare date fills three and passes, with hour and
    // minute left at their defaults; anything less is a typing error in the test.
    if (std::sscanf(wallTime.c_str(), "%d-%d-%d %d:%d", &fields.year, &fields.month, &fields.day, &fields.hour,
                    &fields.minute) < 3) {
        ADD_FAILURE() << "bad wall time " << wallTime;
    }
    return calendar.date(fields);
}

// Results are compared as text, so a failing row shows what was read.
std::string describe(const std::optional<StepDue>& due, const Calendar& calendar = kyiv) {
    if (!due) return "none";
    // Indexed by the enum's numeric value, so the names must stay in the order of the Precision
    // enumerators.
    static const char* const names[] = {"time", "day", "week"};
    // Seconds are printed too, so a day or week that misses midnight even slightly fails its row.
    return calendar.formatPattern(due->date, "yyyy-MM-dd HH:mm:ss") + " " +
           names[static_cast<int>(due->precision)];
}

// These three helpers write the same format as describe; a change to one side needs the same
// change on the other.
std::string time(const std::string& wallTime) { return wallTime + ":00 time"; }
std::string day(const std::string& date) { return date + " 00:00:00 day"; }
std::string week(const std::string& monday) { return monday + " 00:00:00 week"; }
const std::string none = "none";

struct Case {
    std::string text;
    std::string expected;
};

void expectReadings(const std::vector<Case>& cases, Date reference, const Calendar& calendar = kyiv) {
    for (const Case& c : cases) {
        // The same calendar reads and prints. Printed in another zone, a midnight would show as a
        // different hour or even a different day.
        EXPECT_EQ(describe(StepDue::parse(c.text, reference, calendar), calendar), c.expected) << c.text;
    }
}

// Wednesday 11 March 2026, 10:00 in Kyiv.
const Date wednesday = at("2026-03-11 10:00");

// Dates that could lie behind the reference mostly move forward. On this Wednesday "у середу"
// means the 18th, but "цієї середи" means today. "до 15-го" stays in March, while "до 10-го" has
// passed and goes to April. A numeric date without a year may lie somewhat in the past: "10.01" is
// 60 days back and stays in 2026, "09.01" is 61 days back and becomes 2027. A written year is
// taken as it is. Among several dates, one introduced by "до" beats a bare "завтра", and of two
// equal ones the earlier wins.
TEST(StepDueParse, ReadsDueDatesRelativeToTheMeeting) {
    // A time without a date is its next occurrence: from 10:00, "о 9:00" falls on the 12th, while
    // 10:00 itself is still today. Small bare hours are read as afternoon, so "о 3" is 15:00, but
    // "о 8" remains 08:00. Dotted numbers can be either kind: "о 10.30" is a time, as there is no
    // month 30, "о 25.12" is a date, as there is no hour 25, and "в 10.05", which fits both, is
    // read as 10 May. An impossible date is skipped and the search goes on, so "31.04, а остаточно
    // 20.04" gives the 20th.
    expectReadings(
        {
            // Weekdays: a bare one is the next such day, strictly after today.
            {"Надіслати договір до п'ятниці", day("2026-03-13")},
            {"Обговорити у середу", day("2026-03-18")},
            {"цієї середи", day("2026-03-11")},
            {"наступної середи", day("2026-03-18")},
            {"цього понеділка", day("2026-03-16")},
            {"наступного понеділка", day("2026-03-16")},
            {"до среды", day("2026-03-18")},
            {"Пʼятниця", day("2026-03-13")},
            {"\xff\xfe завтра", day("2026-03-12")},  // malformed UTF-8 is read around
            {"Відповісти П’ЯТНИЦІ", day("2026-03-13")},
            {"до пятницы", day("2026-03-13")},
            {"by Friday", day("2026-03-13")},
            {"next wednesday", day("2026-03-18")},
            {"this friday", day("2026-03-13")},
            {"у неділю", day("2026-03-15")},

            // Relative days and fixed phrases.
            {"завтра", day("2026-03-12")},
            {"післязавтра", day("2026-03-13")},
            {"the day after tomorrow", day("2026-03-13")},
            {"tonight", day("2026-03-11")},
            {"сегодня", day("2026-03-11")},
            {"до кінця дня", day("2026-03-11")},
            {"до кінця робочого дня", day("2026-03-11")},
            {"by EOD", day("2026-03-11")},
            {"до кінця тижня", day("2026-03-13")},
            {"by the end of the week", day("2026-03-13")},
            {"до кінця місяця", day("2026-03-31")},
            {"до конца месяца", day("2026-03-31")},
            {"наступного дня", day("2026-03-12")},
            {"the next day", day("2026-03-12")},

            // Weeks, and day dates that beat them.
            {"наступного тижня", week("2026-03-16")},
            {"цього тижня", week("2026-03-09")},
            {"next week", week("2026-03-16")},
            {"на следующей неделе", week("2026-03-16")},
            {"наступного тижня о 15:00", week("2026-03-16")},
            {"наступного тижня у п'ятницю", day("2026-03-13")},

            // Numeric dates: the month has two digits, a year is widened, and a
            // day and month well in the past is next year's.
            {"Підготувати звіт до 15.03", day("2026-03-15")},
            {"до 15/03", day("2026-03-15")},
            {"до 15.03.", none},
            {"5.3", none},
            {"15.03.25", day("2025-03-15")},
            {"15.03.0025", day("2025-03-15")},
            {"15.03.2027", day("2027-03-15")},
            {"10.01", day("2026-01-10")},
            {"09.01", day("2027-01-09")},
            {"01.01", day("2027-01-01")},
            {"31.04", none},
            {"30.02", none},
            {"00.05", time("2026-03-12 00:05")},
            {"31.04, а остаточно 20.04", day("2026-04-20")},

            // Days with month words and ordinals.
            {"15 березня", day("2026-03-15")},
            {"15 march", day("2026-03-15")},
            {"march 15th", day("2026-03-15")},
            {"до 15 марта", day("2026-03-15")},
            {"5th of May", day("2026-05-05")},
            {"twenty first of june", day("2026-06-21")},
            {"п'ятнадцятого березня", day("2026-03-15")},
            {"двадцять п'ятого березня", day("2026-03-25")},
            {"пятнадцатого марта", day("2026-03-15")},
            {"до одинадцатого квітня", day("2026-04-11")},
            {"травня першого", day("2026-05-01")},
            {"31 квітня", none},
            {"15-го", none},
            {"до 15-го", day("2026-03-15")},
            {"до 10-го", day("2026-04-10")},
            {"10 числа", day("2026-04-10")},
            {"двадцятого числа", day("2026-03-20")},
            {"by the 21st", day("2026-03-21")},
            {"до 3-го кварталу", none},
            {"after the 2nd round", none},

            // Clock times: a time alone is its next occurrence.
            {"о 15:00", time("2026-03-11 15:00")},
            {"о 15∶00", time("2026-03-11 15:00")},
            {"о ١٥:٠٠", time("2026-03-11 15:00")},  // digits of other scripts
            {"о 9:00", time("2026-03-12 09:00")},
            {"at 10 o'clock", time("2026-03-11 10:00")},
            {"о 3", time("2026-03-11 15:00")},
            {"о 8", time("2026-03-12 08:00")},
            {"о 0", time("2026-03-12 00:00")},
            {"в 3 години", time("2026-03-11 15:00")},
            {"в 3", none},
            {"at 5 pm", time("2026-03-11 17:00")},
            {"at 5 p.m.", time("2026-03-11 17:00")},
            {"12 am", time("2026-03-12 00:00")},
            {"12 pm", time("2026-03-11 12:00")},
            {"о 7 ранку", time("2026-03-12 07:00")},
            {"к 5 вечера", time("2026-03-11 17:00")},
            {"о 24", none},
            {"о 3 числа", day("2026-04-03")},
            {"о 10.30", time("2026-03-11 10:30")},
            {"at 9.15", time("2026-03-12 09:15")},
            {"о 25.12", day("2026-12-25")},
            {"в 10.05", day("2026-05-10")},
            {"в 15.30", time("2026-03-11 15:30")},
            {"12.30", time("2026-03-11 12:30")},

            // A date and a time together; the first time found wins.
            {"Зателефонувати завтра о 10:00", time("2026-03-12 10:00")},
            {"завтра о 10:00 або о 12:00", time("2026-03-12 10:00")},
            {"о 9:00 або о 10.30", time("2026-03-12 09:00")},
            {"завтра в 3 часа", time("2026-03-12 15:00")},
            {"tomorrow at 3 p.m.", time("2026-03-12 15:00")},
            {"до 15 березня о 3", time("2026-03-15 15:00")},
            {"о 10.30 до 15.03", time("2026-03-15 10:30")},

            // Among several dates.
            {"до 20.03, а чернетку завтра", day("2026-03-20")},
            {"завтра або післязавтра", day("2026-03-12")},
            {"до 20 березня або до 18 березня", day("2026-03-18")},

            // Spans from the meeting's day.
            {"через 2 дні", day("2026-03-13")},
            {"через тиждень", day("2026-03-18")},
            {"через два тижні", day("2026-03-25")},
            {"через місяць", day("2026-04-11")},
            {"in 3 days", day("2026-03-14")},
            {"in two weeks", day("2026-03-25")},
            {"in a month", day("2026-04-11")},
            {"через 150 днів", none},
            {"через дев'ять днів", none},
            {"через 2nd днів", none},
        },
        wednesday);
}

// Many of these differ only slightly from phrases that do count. "до среды" is a date but "среды"
// alone is not; "о 3" is a time but "о 5 хвилин" is a duration; "15 березня" is a date but "15
// березень" is not. Digits on either side also disqualify a match, so 123:45 doesn't contain
// 23:45.
TEST(StepDueParse, TextsThatNameNoDate) {
    expectReadings(
        {
            {"", none},
            {"  ,.!? — …", none},
            {"Оновити презентацію для клієнта", none},
            {"Review the budget", none},
            {"среды", none},
            {"Зробити перерву на 5 хвилин", none},
            {"о 5 хвилин", none},
            {"Тривалість 2 години", none},
            // Clock times inside other numbers.
            {"Рахунок 123:45", none},
            {"код 12:345", none},
            {"2110:30", none},
            {"версія 2.10.3", none},
            {"телефон 044 123 45 67", none},
            // Nominative month names are not dates.
            {"березень", none},
            {"15 березень", none},
        },
        wednesday);
}

TEST(StepDueParse, ReadsFromOtherReferences) {
    struct Reference {
        // A wall time in Kyiv.
        std::string moment;
        std::vector<Case> cases;
    };
    // From 14 December, "15.11" is 29 days back and keeps its year, whereas "15.03" is 274 days
    // back and moves to 2027. At 16:00 sharp "о 16:00" still means today, so the comparison with
    // the reference includes equality.
    const std::vector<Reference> references = {
        {"2026-03-13 18:00", {{"до кінця тижня", day("2026-03-13")}}},
        // On a weekend the week's end is its Sunday.
        {"2026-03-14 10:00", {{"до кінця тижня", day("2026-03-15")}, {"end of week", day("2026-03-15")}}},
        // Sunday still belongs to the week that began on Monday.
        {"2026-03-15 12:00",
         {{"цього тижня", week("2026-03-09")},
          {"наступного тижня", week("2026-03-16")},
          {"до кінця тижня", day("2026-03-15")},
          {"у понеділок", day("2026-03-16")}}},
        {"2026-03-11 16:00", {{"о 15:00", time("2026-03-12 15:00")}, {"о 16:00", time("2026-03-11 16:00")}}},
        {"2026-12-14 09:00",
         {{"15.03", day("2027-03-15")},
          {"15.11", day("2026-11-15")},
          {"до кінця місяця", day("2026-12-31")},
          {"до 10-го", day("2027-01-10")}}},
        // A day of the month that the next month lacks moves to its last day.
        {"2026-01-31 09:00", {{"до 30-го", day("2026-02-28")}, {"через місяць", day("2026-02-28")}}},
        {"2028-02-10 09:00", {{"до кінця місяця", day("2028-02-29")}}},
    };
    for (const Reference& reference : references) {
        // The same phrase occurs under several references, so a failure has to name the one it was
        // read from.
        SCOPED_TRACE(reference.moment);
        expectReadings(reference.cases, at(reference.moment));
    }
}

TEST(StepDueParse, WeeksStartOnMondayInEveryLocale) {
    // The United States count weeks from Sunday; due weeks still begin on Monday.
    const Calendar american("en_US", "America/New_York");
    // This is a Sunday. In weeks that start on Sunday "this week" would begin on this very day,
    // instead of on Monday the 9th.
    const Date sunday = at("2026-03-15 12:00", american);
    expectReadings({{"this week", week("2026-03-09")}, {"next week", week("2026-03-16")}}, sunday, american);
}

TEST(StepDueParse, ClockTimesAcrossClockChanges) {
    // Kyiv moves from 03:00 to 04:00 on 29 March 2026 and back from 04:00 to
    // 03:00 on 25 October 2026.
    struct Change {
        std::string text;
        // The expected instant in UTC, because a local time can't tell the two passes through a
        // repeated hour apart.
        std::string utc;
    };
    // In the first row 01:00 UTC is 04:00 in Kyiv, where the clock stands right after the jump. In
    // the second, 03:30 happens at 00:30 and again at 01:30 UTC, and the earlier one is taken.
    const std::vector<Change> changes = {
        {"29.03 о 3:30", "2026-03-29T01:00:00Z"},  // skipped: the next time that exists
        {"25.10 о 3:30", "2026-10-25T00:30:00Z"},  // repeated: the first one
        {"29.03 о 12:00", "2026-03-29T09:00:00Z"},
    };
    for (const Change& change : changes) {
        const std::optional<StepDue> due = StepDue::parse(change.text, wednesday, kyiv);
        // Stops the test here, since the lines below dereference the result.
        ASSERT_TRUE(due) << change.text;
        EXPECT_EQ(due->precision, StepDue::Precision::time);
        EXPECT_EQ(Iso8601::format(due->date), change.utc) << change.text;
    }
    // Days after the change still start at midnight.
    EXPECT_EQ(describe(StepDue::parse("через тиждень", at("2026-03-25 10:00"), kyiv)), day("2026-04-01"));
}

TEST(StepDueParse, DaysFollowTheCalendarsTimeZone) {
    // 23:30 on Wednesday in UTC is already Thursday in Kyiv.
    const Date lateEvening = *Iso8601::parse("2026-03-11T23:30:00Z");
    const Calendar utc("uk_UA", "UTC");
    // The instant is the same for both readings, but in Kyiv it is 01:30 on the 12th, so
    // "tomorrow" comes out a day later there.
    EXPECT_EQ(describe(StepDue::parse("завтра", lateEvening, utc), utc), day("2026-03-12"));
    EXPECT_EQ(describe(StepDue::parse("завтра", lateEvening, kyiv)), day("2026-03-13"));
}

TEST(StepDueParse, AReferenceThatIsNoMomentReadsNothing) {
    // NaN and infinity fall on no calendar day, so there is nothing to count from. The result is
    // empty even for a clock time that names no day.
    EXPECT_FALSE(StepDue::parse("завтра", Date{std::numeric_limits<double>::quiet_NaN()}, kyiv));
    EXPECT_FALSE(StepDue::parse("о 15:00", Date{std::numeric_limits<double>::infinity()}, kyiv));
}

TEST(StepDueParse, ThreadsReadAtOnce) {
    // The pattern and vocabularies are built on first use by whichever
    // thread comes first.
    std::vector<std::thread> threads;
    // Sized before the threads start. Each thread writes only its own element, and the vector
    // doesn't grow while they hold references to it.
    std::vector<std::string> results(8);
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&results, t] {
            // One calendar per thread leaves the parser's own tables as what the threads share.
            const Calendar own("uk_UA", "Europe/Kyiv");
            for (int i = 0; i < 200; ++i) {
                // Each round overwrites the last, so the check below sees the final reading of
                // each thread.
                results[t] = describe(StepDue::parse("Надіслати договір до п'ятниці о 15:00", wednesday, own), own);
            }
        });
    }
    // Joining comes before the results are read, and a std::thread destroyed while still joinable
    // would end the process.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, time("2026-03-13 15:00"));
}

}  // namespace
}  // namespace tovira
