/*
 * Checks the wording of due labels and their overdue flag as seen from a given moment. Three
 * inputs shape a label: the calendar decides which day or week a date falls in and what its clock
 * shows, the locale identifier formats the date, and the Localized in force supplies the words
 * around it. The fixture fixes the calendar to Kyiv and the words to Ukrainian, and single tests
 * exchange one input at a time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/localized.h"
#include "base/log.h"
#include "records/step_due.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

using Precision = StepDue::Precision;

class StepDueLabel : public ::testing::Test {
protected:
    // A wall time in Kyiv.
    Date at(int month, int day, int hour = 0, int minute = 0) const {
        // The year is fixed at 2026, where 11 March is a Wednesday; the weekdays in the expected
        // texts rest on that.
        return kyiv.date({.year = 2026, .month = month, .day = day, .hour = hour, .minute = minute});
    }

    // The interface in Ukrainian whatever the environment of the test says.
    const Localized ukrainian;
    // Built from the member above, so it has to be declared after it.
    Localized::Override strings{ukrainian};
    const Calendar kyiv{"uk_UA", "Europe/Kyiv"};
};

struct Case {
    StepDue due;
    StepDue::Label expected;
};

TEST_F(StepDueLabel, DaysTimesAndWeeksSeenOnAWednesdayAfternoon) {
    const Date now = at(3, 11, 14);
    // A week is given by its Monday: 9 March is the week of now, 16 March the next one, and 2
    // March has passed.
    const std::vector<Case> cases = {
        {{at(3, 11), Precision::day}, {"Сьогодні", false}},
        {{at(3, 12), Precision::day}, {"Завтра", false}},
        {{at(3, 13), Precision::day}, {"пт, 13 бер.", false}},
        {{at(3, 10), Precision::day}, {"Прострочено · вт, 10 бер.", true}},
        {{at(4, 2), Precision::day}, {"чт, 2 квіт.", false}},
        // A time earlier today is not overdue until the day ends.
        {{at(3, 11, 9), Precision::time}, {"Сьогодні, 09:00", false}},
        {{at(3, 12, 10), Precision::time}, {"Завтра, 10:00", false}},
        {{at(3, 13, 18, 30), Precision::time}, {"пт, 13 бер., 18:30", false}},
        {{at(3, 9, 10), Precision::time}, {"Прострочено · пн, 9 бер., 10:00", true}},
        {{at(3, 9), Precision::week}, {"Цього тижня", false}},
        {{at(3, 16), Precision::week}, {"Наступного тижня", false}},
        {{at(3, 23), Precision::week}, {"Тиждень з 23 березня", false}},
        {{at(3, 2), Precision::week}, {"Прострочено", true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.due.label(now, kyiv, "uk_UA"), c.expected) << c.expected.text;
    }
}

TEST_F(StepDueLabel, LabelsMoveOnAtMidnightAndOnMonday) {
    const StepDue thursday{at(3, 12), Precision::day};
    EXPECT_EQ(thursday.label(at(3, 11, 23, 59), kyiv, "uk_UA").text, "Завтра");
    EXPECT_EQ(thursday.label(at(3, 12, 0, 0), kyiv, "uk_UA").text, "Сьогодні");
    // The label turns overdue exactly at midnight, not a minute later.
    EXPECT_EQ(thursday.label(at(3, 13, 0, 0), kyiv, "uk_UA"), (StepDue::Label{"Прострочено · чт, 12 бер.", true}));

    // Weeks turn on Monday 00:00, not on Sunday, in every locale.
    const StepDue nextWeek{at(3, 16), Precision::week};
    // This locale starts its weeks on Sunday. 15 March is a Sunday, so by that count the 16th
    // would already lie in the current week.
    const Calendar american("en_US", "Europe/Kyiv");
    EXPECT_EQ(nextWeek.label(at(3, 15, 23, 59), american, "uk_UA").text, "Наступного тижня");
    EXPECT_EQ(nextWeek.label(at(3, 16, 0, 0), american, "uk_UA").text, "Цього тижня");
    EXPECT_EQ(nextWeek.label(at(3, 23, 0, 0), american, "uk_UA"), (StepDue::Label{"Прострочено", true}));
}

TEST_F(StepDueLabel, DaysAcrossAClockChange) {
    // 29 March 2026 has 23 hours in Kyiv.
    const Date sundayNoon = at(3, 29, 12);
    // Midnight to midnight is 23 hours here. Dividing by 24 hours would give 0 days and call
    // Monday today.
    EXPECT_EQ((StepDue{at(3, 30), Precision::day}).label(sundayNoon, kyiv, "uk_UA").text, "Завтра");
    EXPECT_EQ((StepDue{at(3, 30), Precision::week}).label(sundayNoon, kyiv, "uk_UA").text, "Наступного тижня");
    // Clocks jump from 03:00 to 04:00 that night, so 03:30 doesn't exist and becomes 04:00.
    EXPECT_EQ((StepDue{at(3, 29, 3, 30), Precision::time}).label(sundayNoon, kyiv, "uk_UA").text, "Сьогодні, 04:00");
}

TEST_F(StepDueLabel, WordsFollowTheLocaleAndFieldsTheCalendar) {
    const StepDue due{at(3, 13, 10), Precision::time};
    // 10:00 in Kyiv is 08:00 in UTC.
    const Calendar utc("en_US", "UTC");
    EXPECT_EQ(due.label(at(3, 11, 14), utc, "uk_UA").text, "пт, 13 бер., 08:00");
    // The character before AM is a narrow no-break space, so a plain space would not match.
    EXPECT_EQ(due.label(at(3, 11, 14), kyiv, "en_US").text, "Fri, Mar 13, 10:00\u202FAM");
    // Only the date follows the locale; the words stay Ukrainian because the fixture's strings are
    // still in force.
    EXPECT_EQ((StepDue{at(3, 23), Precision::week}).label(at(3, 11, 14), kyiv, "en_US").text, "Тиждень з March 23");
}

TEST_F(StepDueLabel, TextsAreLookedUpUnderTheirUkrainianKeys) {
    testing::TempDir folder;
    folder.write("en.json", R"json({
        "Завтра": "Tomorrow",
        "Прострочено · %@": "Overdue · %@",
        "Тиждень з %@": "Week of %@"
    })json");
    const Localized english(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "strings"));
    // Takes the place of the fixture's strings until the test ends.
    const Localized::Override inEnglish(english);
    const Date now = at(3, 11, 14);
    EXPECT_EQ((StepDue{at(3, 12), Precision::day}).label(now, kyiv, "en_US").text, "Tomorrow");
    // The translation supplies the frame, and the formatted date goes in where %@ stands.
    EXPECT_EQ((StepDue{at(3, 10), Precision::day}).label(now, kyiv, "en_US").text, "Overdue · Tue, Mar 10");
    EXPECT_EQ((StepDue{at(3, 23), Precision::week}).label(now, kyiv, "en_US").text, "Week of March 23");
    // Without a translation the key stands.
    EXPECT_EQ((StepDue{at(3, 11), Precision::day}).label(now, kyiv, "en_US").text, "Сьогодні");
}

}  // namespace
}  // namespace tovira
