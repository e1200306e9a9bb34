/*
 * Checks the meeting as a plain value in memory, without a store or files. Edits are kept apart
 * from the recognised segments, in a map keyed by segment id, and effectiveSegments lays them over
 * the originals while transcriptText joins the resulting texts. The remaining tests cover the
 * starting state, equality down to nested fields, and the joining of summary point lists.
 */
#include "records/meeting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "records/sample_meetings.h"

namespace tovira {
namespace {

using testing::fullMeeting;

// Each call gives the meeting a new id, so tests compare the segments or text of the result, not
// whole meetings.
Meeting conversation(std::vector<TranscriptSegment> segments, std::map<std::string, std::string> overrides) {
    Meeting meeting = Meeting::create("Зустріч", Date{0});
    meeting.segments = std::move(segments);
    meeting.segmentOverrides = std::move(overrides);
    return meeting;
}

std::vector<std::string> textsOf(const std::vector<TranscriptSegment>& segments) {
    std::vector<std::string> texts;
    for (const auto& segment : segments) texts.push_back(segment.text);
    return texts;
}

TEST(Meeting, ANewMeetingStartsRecordingWithNothingInIt) {
    const Meeting meeting = Meeting::create("Зустріч 11 березня · 14:05", Date{800000000.5});
    EXPECT_EQ(meeting.title, "Зустріч 11 березня · 14:05");
    EXPECT_EQ(meeting.createdAt, Date{800000000.5});
    EXPECT_EQ(meeting.stage, ProcessingStage::recording);
    EXPECT_EQ(meeting.language, "uk");
    EXPECT_EQ(meeting.duration, 0);
    EXPECT_EQ(meeting.textRevision, 0);
    EXPECT_TRUE(meeting.segments.empty() && meeting.segmentOverrides.empty() && meeting.bookmarks.empty());
    EXPECT_FALSE(meeting.summary || meeting.audioFileName || meeting.isSample || meeting.uncleanStops);
    EXPECT_NE(meeting.id, Uuid());
    // Two meetings made by the same function must get different ids, and neither may be the
    // default one checked above.
    EXPECT_NE(meeting.id, Meeting::create("Зустріч", Date{0}).id);
}

TEST(Meeting, OverridesReplaceOnlyTheTextOfTheSegmentTheyName) {
    const std::vector<TranscriptSegment> segments = {
        {.id = 1, .start = 0, .end = 2, .text = "один", .speaker = "me"},
        {.id = 2, .start = 2, .end = 5, .text = "два", .speaker = "others"},
        {.id = -3, .start = 5, .end = 6, .text = "мінус три", .speaker = std::nullopt},
    };
    // The expected texts stand in segment order, one for each segment, whether or not it was
    // edited.
    struct Case {
        const char* name;
        std::map<std::string, std::string> overrides;
        std::vector<std::string> texts;
    };
    // An empty edit counts as an edit and blanks the text. Keys are matched as text, not as
    // numbers: segment 2 is found under "2", while "02" and " 2" are ignored although they would
    // parse to 2. The key "7" names no segment and has no effect.
    const std::vector<Case> cases = {
        {"none", {}, {"один", "два", "мінус три"}},
        {"empty edit", {{"2", ""}}, {"один", "", "мінус три"}},
        {"blank edit kept as is", {{"1", "  "}}, {"  ", "два", "мінус три"}},
        {"negative id", {{"-3", "три"}}, {"один", "два", "три"}},
        {"keys that are not the decimal id", {{"02", "x"}, {" 2", "x"}, {"+1", "x"}, {"7", "x"}},
         {"один", "два", "мінус три"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TranscriptSegment> effective = conversation(segments, c.overrides).effectiveSegments();
        EXPECT_EQ(textsOf(effective), c.texts);
        ASSERT_EQ(effective.size(), segments.size());
        // An override may change the text only, so ids, times and speakers must come through
        // unchanged, including the absent speaker of the last segment.
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(effective[i].id, segments[i].id);
            EXPECT_EQ(effective[i].start, segments[i].start);
            EXPECT_EQ(effective[i].end, segments[i].end);
            EXPECT_EQ(effective[i].speaker, segments[i].speaker);
        }
    }
    // An override without its segment does not create one.
    EXPECT_TRUE(conversation({}, {{"1", "x"}}).effectiveSegments().empty());
}

TEST(Meeting, TheTranscriptJoinsEffectiveTextsWithABlankLine) {
    EXPECT_EQ(conversation({}, {}).transcriptText(), "");
    EXPECT_EQ(conversation({{.id = 1, .start = 0, .end = 1, .text = "так", .speaker = std::nullopt}}, {})
                  .transcriptText(),
              "так");
    // The second text is edited to nothing and the third to "г", so the parts are "а", "" and "г".
    // The emptied segment is not skipped: a separator of two line breaks on each side of it gives
    // four in a row.
    const Meeting edited = conversation({{.id = 1, .start = 0, .end = 1, .text = "а", .speaker = std::nullopt},
                                         {.id = 2, .start = 1, .end = 2, .text = "б", .speaker = std::nullopt},
                                         {.id = 3, .start = 2, .end = 3, .text = "в", .speaker = std::nullopt}},
                                        {{"2", ""}, {"3", "г"}});
    EXPECT_EQ(edited.transcriptText(), "а\n\n\n\nг");
}

TEST(Meeting, EqualityIsFieldByField) {
    const Meeting meeting = fullMeeting();
    // Holds only because the sample is built with the same ids and dates on each call.
    EXPECT_EQ(meeting, fullMeeting());

    // One change deep in the record is enough to tell two meetings apart.
    const std::vector<std::pair<const char*, std::function<void(Meeting&)>>> changes = {
        {"one bookmark title", [](Meeting& m) { m.bookmarks[0].title = "Інше"; }},
        {"a point's done mark", [](Meeting& m) { m.summary->actions[0].isDone.reset(); }},
        {"an override", [](Meeting& m) { m.segmentOverrides["10"] = "y"; }},
        {"one more override", [](Meeting& m) { m.segmentOverrides["3"] = "x"; }},
        {"a speaker", [](Meeting& m) { m.segments[1].speaker = "others"; }},
        {"a phase outcome", [](Meeting& m) { m.processingMetrics->summary->outcome = ProcessingPhaseOutcome::paused; }},
        {"a snapshot field", [](Meeting& m) { m.summaryAttempt->failureCode.reset(); }},
        {"the translation", [](Meeting& m) { m.translation->sourceText = "x"; }},
        {"the summary's edit time", [](Meeting& m) { m.summary->editedAt.reset(); }},
        {"empty text for an absent one", [](Meeting& m) { m.errorMessage = ""; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Meeting changed = fullMeeting();
        changed.errorMessage.reset();  // so that an empty one is a change
        // Copied after the reset, so the two start equal and differ only by the change applied
        // next.
        Meeting original = changed;
        change(changed);
        EXPECT_NE(changed, original);
    }

    Meeting precomposed = fullMeeting();
    Meeting decomposed = fullMeeting();
    // Both titles read "café", but one ends in a single code point and the other in "e" plus a
    // combining accent, 5 bytes against 6 in UTF-8. They must be equal, so text cannot be compared
    // byte by byte. The override values below follow the same rule.
    precomposed.title = "caf\u00E9";
    decomposed.title = "cafe\u0301";
    precomposed.segmentOverrides["2"] = "\u00E9";
    decomposed.segmentOverrides["2"] = "e\u0301";
    EXPECT_EQ(precomposed, decomposed);

    Meeting notANumber = fullMeeting();
    // NaN is not equal to itself, so such a meeting differs even from itself. A shortcut that
    // treats the same object as equal would break this.
    notANumber.duration = std::nan("");
    EXPECT_NE(notANumber, notANumber);
}

TEST(SummaryPoint, ConcatKeepsTheListsInOrder) {
    // The ids are random, so the order is checked by the texts alone.
    auto point = [](const char* text) {
        return SummaryPoint{.id = Uuid::random(), .text = text, .sourceSegmentIDs = {}, .evidenceQuote = {},
                            .isDone = {}};
    };
    // The empty second list adds nothing and leaves no gap between "a2" and "c1".
    const std::vector<SummaryPoint> all =
        concatPointLists({point("a1"), point("a2")}, {}, {point("c1")}, {point("d1"), point("d2")});
    std::vector<std::string> texts;
    for (const auto& each : all) texts.push_back(each.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a1", "a2", "c1", "d1", "d2"}));
}

}  // namespace
}  // namespace tovira
