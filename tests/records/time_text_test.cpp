/*
 * Runs timeText over one table: fractions are cut off, not rounded, hours appear from 3600 on, and
 * negative, NaN and infinite input all give 0:00.
 */
#include "records/time_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tovira {
namespace {

TEST(TimeText, MinutesAndSecondsThenHours) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // 1e7 and 20'000'000 share a text, so longer times are held at 1e7: 2777 * 3600 + 46 * 60 + 40
    // = 10'000'000.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0:00"},          {-5, "0:00"},        {nan, "0:00"},         {infinity, "0:00"},
        {-infinity, "0:00"},  {59.99, "0:59"},     {65, "1:05"},          {599, "9:59"},
        {3599, "59:59"},      {3599.999, "59:59"}, {3600, "1:00:00"},     {3725, "1:02:05"},
        {86399, "23:59:59"},  {90000, "25:00:00"}, {1e7, "2777:46:40"},   {20'000'000, "2777:46:40"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(timeText(seconds), text) << seconds;
}

}  // namespace
}  // namespace tovira
