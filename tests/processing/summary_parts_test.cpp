/*
 * Checks how a conversation is cut into parts for summarising and how a list of parts is reduced
 * to a short text key. Segments fall into five-minute parts by start time, and a last part that
 * spans too little time is merged into the one before it. The tests compare segment ids only,
 * which show both the grouping and the order.
 */
#include "processing/summary_parts.h"

#include <gtest/gtest.h>

#include <vector>

#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;

std::vector<std::vector<std::int64_t>> idsOf(const std::vector<std::vector<TranscriptSegment>>& parts) {
    std::vector<std::vector<std::int64_t>> ids;
    for (const auto& part : parts) {
        ids.emplace_back();
        for (const TranscriptSegment& segment : part) ids.back().push_back(segment.id);
    }
    return ids;
}

TEST(SummaryParts, CutsTheConversationEveryFiveMinutesAndJoinsAShortLastPart) {
    struct Case {
        const char* name;
        std::vector<TranscriptSegment> segments;
        std::vector<std::vector<std::int64_t>> parts;
    };
    // A part's length runs from its first start to its last end: 310 to 460 is 150 s and stands,
    // 310 to 429 is 119 s and joins. In the case where only the last part joins, the middle one
    // lasts 10 s yet stays, because another follows it.
    const std::vector<Case> cases = {
        {"a last part of 150 s stands",
         {line(1, 0, 10, "a"), line(2, 120, 130, "b"), line(3, 250, 260, "c"), line(4, 310, 320, "d"),
          line(5, 425, 460, "e")},
         {{1, 2, 3}, {4, 5}}},
        {"one of 119 s joins the part before",
         {line(1, 0, 10, "a"), line(2, 120, 130, "b"), line(3, 250, 260, "c"), line(4, 310, 320, "d"),
          line(5, 425, 429, "e")},
         {{1, 2, 3, 4, 5}}},
        {"numbers without segments make no part", {line(1, 0, 10, "a"), line(2, 650, 800, "b")}, {{1}, {2}}},
        {"a short part after a gap joins too", {line(1, 0, 10, "a"), line(2, 650, 700, "b")}, {{1, 2}}},
        {"a single part may be short", {line(1, 0, 5, "a")}, {{1}}},
        {"only the last part joins",
         {line(1, 0, 10, "a"), line(2, 300, 310, "b"), line(3, 600, 900, "c")},
         {{1}, {2}, {3}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(idsOf(summaryParts(c.segments)), c.parts) << c.name;
}

TEST(ChunkFingerprint, NamesTheLanguageAndEachPartsEndsAndLength) {
    // Each part gives first id, last id and characters of text. "Привіт" has 6 and "як справи?"
    // 10, hence 16 with nothing added between segments. The emoji and its skin tone count as one
    // character, so the second part has 4.
    const std::vector<std::vector<TranscriptSegment>> parts = {
        {line(1, 0, 10, "Привіт"), line(2, 20, 30, "як справи?")},
        {line(7, 300, 310, "Ой 👍🏽")},
    };
    EXPECT_EQ(chunkFingerprint("uk", parts), "uk:1-2-16,7-7-4");
    EXPECT_EQ(chunkFingerprint("en", {}), "en:");
}

}  // namespace
}  // namespace tovira
