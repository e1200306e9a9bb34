/*
 * Checks the title made from a date alone: the words "Зустріч %@ · %@" filled with day and month,
 * then the time. The calendar's locale and zone shape the two values, while the words around them
 * are looked up through Localized.
 */
#include "records/default_meeting_title.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/localized.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

const Date afternoon = *Iso8601::parse("2026-03-11T12:05:09Z");

TEST(DefaultMeetingTitle, DayMonthAndTimeInTheLocale) {
    const Localized untranslated;
    const Localized::Override strings(untranslated);
    EXPECT_EQ(defaultMeetingTitle(afternoon, Calendar("uk_UA", "Europe/Kyiv")), "Зустріч 11 березня · 14:05");
    EXPECT_EQ(defaultMeetingTitle(afternoon, Calendar("uk_UA", "UTC")), "Зустріч 11 березня · 12:05");
    // CLDR puts a narrow no-break space before the day period.
    EXPECT_EQ(defaultMeetingTitle(afternoon, Calendar("en_US", "Europe/Kyiv")),
              "Зустріч March 11 · 2:05\u202FPM");
    // Kyiv is two hours ahead of UTC in winter, so 23:30 becomes 01:30 and the day moves on with
    // the hour.
    EXPECT_EQ(defaultMeetingTitle(*Iso8601::parse("2026-12-14T23:30:00Z"), Calendar("uk_UA", "Europe/Kyiv")),
              "Зустріч 15 грудня · 01:30");
}

TEST(DefaultMeetingTitle, TheFrameIsLookedUp) {
    testing::TempDir folder;
    folder.write("en.json", R"({"Зустріч %@ · %@": "Meeting %@ · %@"})");
    const Localized english(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "test"));
    const Localized::Override strings(english);
    // The word comes from en.json, the day order and the 24-hour time from the en_GB calendar.
    EXPECT_EQ(defaultMeetingTitle(afternoon, Calendar("en_GB", "Europe/Kyiv")), "Meeting 11 March · 14:05");
}

}  // namespace
}  // namespace tovira
