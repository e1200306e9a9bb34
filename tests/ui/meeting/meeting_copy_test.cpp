/*
 * Checks the texts a meeting can be copied or exported as: the bare conversation, the summary, a
 * prompt for a chatbot and Markdown. Small helpers build meetings from transcript segments, and
 * the expected texts are compared in full or by the fragments that matter. Transcript lines come
 * first because the other texts contain them: segments are merged into labelled lines, and those
 * lines then go under the header.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/duration_text.h"
#include "records/meeting_export.h"
#include "ui/meeting/meeting_copy.h"

namespace tovira {
namespace {

// The segment ends a second after it starts; the tests look only at starts, which become the
// clocks in the text.
TranscriptSegment line(std::int64_t id, double start, std::string text, std::optional<std::string> speaker) {
    return {.id = id, .start = start, .end = start + 1, .text = std::move(text), .speaker = std::move(speaker)};
}

Meeting meetingWith(std::vector<TranscriptSegment> segments) {
    Meeting meeting;
    meeting.title = "Планування";
    meeting.duration = 125;
    meeting.segments = std::move(segments);
    return meeting;
}

// Uses the same durationText as the records code, so these tests fix where the duration stands and
// not how it is worded.
std::string header(const Meeting& meeting) { return meeting.title + " · " + durationText(meeting.duration); }

TEST(TranscriptLinesTest, RunsLabelsAndClocks) {
    // The limit on a line is checked before a segment is added and not after. A run of 599
    // characters still takes the next text and grows to 601, while one of 600 is full and the next
    // text starts a line with its own clock.
    const std::string run599(599, 'a');
    const std::string run600(600, 'b');
    std::string yi599;
    // This letter takes more than one byte in UTF-8, so a count of bytes would pass 600 long
    // before the 599 letters end and would split the line.
    for (int i = 0; i < 599; ++i) yi599 += "ї";
    struct Case {
        const char* name;
        std::vector<TranscriptSegment> segments;
        std::vector<std::string> lines;
    };
    // A merged line keeps the clock of its first segment, and texts are trimmed before they are
    // joined by a space. Clocks are whole seconds: 760 is 12:40, 3725.9 is 1:02:05, and -4 becomes
    // 0:00. An hour appears only when there is one.
    const std::vector<Case> cases = {
        {"same speaker merges, another starts a line",
         {line(1, 0, "A", "me"), line(2, 3, "B", "me"), line(3, 5, "C", "others")},
         {"[0:00] Я: A B", "[0:05] Співрозмовники: C"}},
        {"a blank line of another speaker neither shows nor ends the run",
         {line(1, 0, " A ", "me"), line(2, 1, " \n\t", "others"), line(3, 2, "B\n", "me")},
         {"[0:00] Я: A B"}},
        {"599 characters still take one more line", {line(1, 0, run599, "me"), line(2, 9, "x", "me")},
         {"[0:00] Я: " + run599 + " x"}},
        {"600 characters take no more", {line(1, 0, run600, "me"), line(2, 9, "x", "me")},
         {"[0:00] Я: " + run600, "[0:09] Я: x"}},
        {"graphemes, not bytes, are counted", {line(1, 0, yi599, "me"), line(2, 9, "x", "me")},
         {"[0:00] Я: " + yi599 + " x"}},
        {"no speaker: no label; any other speaker: the other label",
         {line(1, 760, "без", std::nullopt), line(2, 761, "інший", "guest")},
         {"[12:40] без", "[12:41] Співрозмовники: інший"}},
        {"fractions are cut, negatives are 0", {line(1, 3725.9, "a", "me"), line(2, -4, "b", std::nullopt)},
         {"[1:02:05] Я: a", "[0:00] b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transcriptLines(meetingWith(c.segments), "Я", "Співрозмовники"), c.lines) << c.name;
    }
}

TEST(TranscriptLinesTest, EditedTextsAreCopiedAsEdited) {
    Meeting meeting = meetingWith({line(7, 0, "сире", "me")});
    // Edits are kept beside the segments under the segment's id written as text, so segment 7 is
    // looked up as "7" and its own text stays as it was.
    meeting.segmentOverrides["7"] = "виправлене";
    EXPECT_EQ(transcriptLines(meeting, "Я", "С"), std::vector<std::string>{"[0:00] Я: виправлене"});
}

TEST(MeetingCopyTest, RawValuesRoundTripInCaseOrder) {
    EXPECT_EQ(meeting_copy::rawValue(MeetingCopy::claude), "claude");
    for (MeetingCopy kind : meeting_copy::allCases) {
        EXPECT_EQ(meeting_copy::fromRawValue(meeting_copy::rawValue(kind)), kind);
    }
    // Names are matched with their case, so a capital letter makes an unknown value, which gives
    // nothing instead of some default.
    EXPECT_EQ(meeting_copy::fromRawValue("Text"), std::nullopt);
}

TEST(MeetingCopyTest, AvailabilityAndTheTextKind) {
    // The only segment is blank. Having a segment is enough to offer the text and the chatbot
    // prompt, even though the text then holds just the header. Without segments the text isn't
    // offered.
    Meeting blank = meetingWith({line(1, 0, "  ", "me")});
    EXPECT_TRUE(meeting_copy::isAvailable(blank, MeetingCopy::text));
    EXPECT_TRUE(meeting_copy::isAvailable(blank, MeetingCopy::claude));
    EXPECT_FALSE(meeting_copy::isAvailable(blank, MeetingCopy::summary));
    EXPECT_EQ(meeting_copy::text(blank, MeetingCopy::text), header(blank) + "\n");
    EXPECT_FALSE(meeting_copy::isAvailable(meetingWith({}), MeetingCopy::text));

    Meeting meeting = meetingWith({line(1, 0, "A", "me"), line(2, 5, "C", "others")});
    // An empty line separates the header and the transcript lines, and the text ends with a single
    // line break.
    EXPECT_EQ(meeting_copy::text(meeting, MeetingCopy::text),
              header(meeting) + "\n\n[0:00] Я: A\n\n[0:05] Співрозмовники: C\n");
}

SummaryPoint point(std::string text) { return {.id = Uuid::random(), .text = std::move(text)}; }

TEST(MeetingCopyTest, SummaryKindSections) {
    Meeting meeting = meetingWith({line(1, 0, "A", "me")});
    MeetingSummary summary;
    // The overview is split at each pair of line breaks. Four in a row leave an empty piece, which
    // is dropped. Three leave one over, which stays at the front of the last piece, so its bullet
    // is followed by a line break in the expected text. There are no actions, so no heading for
    // them appears.
    summary.overview = "Перше\n\nДруге\n\n\n\nТретє\n\n\nЧетверте";
    summary.decisions = {point("Рішення 1")};
    summary.questions = {point("Питання?")};
    meeting.summary = summary;
    EXPECT_TRUE(meeting_copy::isAvailable(meeting, MeetingCopy::summary));
    EXPECT_EQ(meeting_copy::text(meeting, MeetingCopy::summary),
              header(meeting) +
                  "\n\nГоловне\n• Перше\n• Друге\n• Третє\n• \nЧетверте\n\nРішення\n• Рішення 1\n\nВідкриті "
                  "питання\n• Питання?\n");

    // Listed main points, even none, stand for the overview.
    summary.overviewPoints = std::vector<SummaryPoint>{};
    // With the decisions and questions gone too, every section is empty and only the header is
    // left. The copy is still offered, since it depends on the summary being there and not on what
    // it says.
    summary.decisions.clear();
    summary.questions.clear();
    meeting.summary = summary;
    EXPECT_EQ(meeting_copy::text(meeting, MeetingCopy::summary), header(meeting) + "\n");
    EXPECT_TRUE(meeting_copy::isAvailable(meeting, MeetingCopy::summary));
    // Asking for a summary that doesn't exist is harmless: the result is the header alone.
    EXPECT_EQ(meeting_copy::text(meetingWith({}), MeetingCopy::summary), header(meetingWith({})) + "\n");
}

// The language chooses both the instructions and the speaker labels: "en" gives Me and Others, and
// "auto" gives Ukrainian here. The sentence explaining the labels appears only when some line has
// a speaker. In the first meeting none has, so the request to answer in English follows directly.
TEST(MeetingCopyTest, ChatbotKindFollowsTheMeetingsLanguage) {
    Meeting english = meetingWith({line(1, 0, "hello", std::nullopt)});
    english.language = "en";
    const std::string text = meeting_copy::text(english, MeetingCopy::claude);
    EXPECT_NE(text.find("that isn't in it. Answer in English.\n\n<transcript>\n" + header(english) +
                        "\n\n[0:00] hello\n</transcript>\n"),
              std::string::npos)
        << text;
    // A backward search from position 0 can match only at the very start, so a result of 0 means
    // the text begins with these words.
    EXPECT_EQ(text.rfind("Below is an automatic transcript", 0), 0u);

    Meeting ukrainian = meetingWith({line(1, 0, "A", "me"), line(2, 4, "B", "others")});
    ukrainian.language = "auto";
    const std::string uk = meeting_copy::text(ukrainian, MeetingCopy::claude);
    EXPECT_NE(uk.find("чого в ній немає. «Я» — це я, «Співрозмовники» — інші учасники дзвінка. Відповідай "
                      "українською.\n\n<transcript>\n"),
              std::string::npos);
    EXPECT_NE(uk.find("[0:00] Я: A\n\n[0:04] Співрозмовники: B\n</transcript>\n"), std::string::npos);

    // The same English meeting, now with speakers, so the labels and their explanation must both
    // appear.
    english.segments = {line(1, 0, "hi", "me"), line(2, 1, "yo", "others")};
    const std::string labelled = meeting_copy::text(english, MeetingCopy::claude);
    EXPECT_NE(labelled.find("on the call. Answer in English."), std::string::npos);
    EXPECT_NE(labelled.find("[0:00] Me: hi\n\n[0:01] Others: yo\n</transcript>\n"), std::string::npos);

    Meeting blank = meetingWith({line(1, 0, " ", std::nullopt)});
    // With only a blank line the transcript is just the header, with no empty line before the
    // closing tag.
    EXPECT_NE(meeting_copy::text(blank, MeetingCopy::claude).find("<transcript>\n" + header(blank) + "\n</transcript>\n"),
              std::string::npos);
}

TEST(MarkdownExportTest, WithAndWithoutSummary) {
    Meeting meeting = meetingWith({line(1, 0, "*зірка*", "me")});
    meeting.title = "План #1";
    // Without a summary the conversation follows the title at once. The expected text is escaped
    // by the same function as the export, so the test checks that escaping is applied to the title
    // and the lines, not how it is done.
    EXPECT_EQ(markdownExport(meeting), "# " + MeetingExport::escapeMarkdown("План #1") + "\n\n## Розмова\n\n" +
                                           MeetingExport::escapeMarkdown("[0:00] Я: *зірка*") + "\n");

    MeetingSummary summary;
    summary.overview = "Головне тут";
    meeting.summary = summary;
    const std::string part = MeetingExport::build(meeting, MeetingExport::Kind::summary, true, false);
    // The part with the summary must equal what MeetingExport builds, from the first character on,
    // and the conversation comes right after it.
    EXPECT_EQ(markdownExport(meeting).rfind(part + "\n## Розмова\n\n", 0), 0u);
}

}  // namespace
}  // namespace tovira
