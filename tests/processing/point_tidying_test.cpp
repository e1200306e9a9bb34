/*
 * Checks the last tidying of a point's text and the test for steps too empty to keep. Both look at
 * the transcript through the point's line ids, which tidying must hand back unchanged.
 */
#include "processing/point_tidying.h"

#include <gtest/gtest.h>

#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;
using testing::point;

TEST(TidyPointText, DropsUnsaidDaysAndTidiesSpacingAndPunctuation) {
    const std::vector<TranscriptSegment> segments = {line(1, 0, 10, "Надішлю договір у понеділок, добре.")};
    // Empty brackets go, and runs of blanks shrink to one. The cited time "(0:00)" stays, because
    // removing citations is not part of this step.
    const std::vector<std::pair<SummaryPoint, std::string>> cases = {
        {point("Надіслати  договір ( ) клієнту ,  швидко .", {1}), "Надіслати договір клієнту, швидко."},
        {point("Надіслати договір у понеділок", {1}), "Надіслати договір у понеділок"},
        {point("Надіслати договір у п'ятницю (0:00)", {1}), "Надіслати договір (0:00)"},
        {point("  Send it   now  "), "Send it now"},
    };
    for (const auto& [before, after] : cases) {
        const SummaryPoint tidied = tidyPointText(before, segments);
        EXPECT_EQ(tidied.text, after) << before.text;
        EXPECT_EQ(tidied.sourceSegmentIDs, before.sourceSegmentIDs);
    }
}

TEST(IsVagueAction, RefusesStepsOfOneWordAndSendsDoneDuringTheCall) {
    const std::vector<TranscriptSegment> segments = {
        line(1, 0, 10, "Я вже надіслав презентацію."),
        line(2, 20, 30, "Надішлю рахунок завтра."),
    };
    EXPECT_TRUE(isVagueAction(point("Надіслати."), segments));
    EXPECT_TRUE(isVagueAction(point("Надіслати презентацію", {1}), segments));
    EXPECT_FALSE(isVagueAction(point("Надіслати рахунок", {2}), segments));
    EXPECT_FALSE(isVagueAction(point("Перевірити звіт"), segments));
}

}  // namespace
}  // namespace tovira
