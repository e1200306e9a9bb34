/*
 * Checks durationText, which writes whole seconds below a minute, then minutes rounded up, then
 * hours with minutes. Negative and non-finite input gives zero seconds, and the unit words are
 * looked up through Localized.
 */
#include "records/duration_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/localized.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

TEST(DurationText, SecondsThenMinutesRoundedUpThenHours) {
    const Localized untranslated;
    const Localized::Override strings(untranslated);
    const double infinity = std::numeric_limits<double>::infinity();
    // The unit is chosen after rounding: 59.5 rounds to 60 seconds and becomes 1 minute, and 3541
    // seconds, just over 59 minutes, round up to 60 and become 1 hour 0 minutes.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0 с"},           {0.4, "0 с"},         {-30, "0 с"},          {45, "45 с"},
        {59.4, "59 с"},       {59.5, "1 хв"},       {60, "1 хв"},          {61, "2 хв"},
        {119, "2 хв"},        {3540, "59 хв"},      {3541, "1 год 0 хв"}, {3599, "1 год 0 хв"},
        {3600, "1 год 0 хв"}, {3601, "1 год 1 хв"}, {7199, "2 год 0 хв"}, {1e9, "2777 год 47 хв"},
        {infinity, "0 с"},    {-infinity, "0 с"},   {std::nan(""), "0 с"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(durationText(seconds), text) << seconds;
}

TEST(DurationText, TheUnitsAreLookedUp) {
    testing::TempDir folder;
    // The keys are whole formats, so the one for hours takes both numbers in order.
    folder.write("en.json", R"({"%lld с": "%lld s", "%lld хв": "%lld min", "%lld год %lld хв": "%lld h %lld min"})");
    const Localized english(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "test"));
    const Localized::Override strings(english);
    EXPECT_EQ(durationText(45), "45 s");
    EXPECT_EQ(durationText(119), "2 min");
    EXPECT_EQ(durationText(3601), "1 h 1 min");
}

}  // namespace
}  // namespace tovira
