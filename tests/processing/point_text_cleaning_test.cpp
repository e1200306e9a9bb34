/*
 * Checks how a raw line of text becomes a summary point: markers and cited times are cut, the
 * times are turned into transcript lines, and numbers and names are compared with what was said.
 * The MakePointTest fixture runs the whole path through makePoint over one shared transcript. The
 * plain tests take the steps one at a time, so a failure there points to the step behind a failing
 * point.
 */
#include "processing/point_text_cleaning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;
using testing::point;

// Reduces segments to their ids in the order given, so that a comparison checks both choice and
// order.
std::vector<std::int64_t> idsOf(const std::vector<TranscriptSegment>& segments) {
    std::vector<std::int64_t> ids;
    for (const TranscriptSegment& segment : segments) ids.push_back(segment.id);
    return ids;
}

TEST(StripListMarker, DropsBulletsAndListNumbers) {
    // A number is a marker when a full stop or bracket follows it, with one exception: a digit
    // straight after the full stop makes it a decimal or a date, as in "1.5" or "12.03". After a
    // bracket a digit is fine, so "3)5 кроків" loses "3)".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"•– Купити", "Купити"},
        {"1. Купити", "Купити"},
        {"2) Купити", "Купити"},
        {"2024. Рік", "Рік"},
        {"·—*Купити  ", "Купити"},
        {"- 1. Купити", "1. Купити"},  // the blank ends the run of markers
        {"* *Купити", "*Купити"},
        {"12 кроків. Далі", "12 кроків. Далі"},
        {"1.Купити", "Купити"},
        {"1.5 мільйона", "1.5 мільйона"},  // a decimal number, not a list number
        {"12.03 зустріч", "12.03 зустріч"},
        {"3)5 кроків", "5 кроків"},
        {"—", ""},
        {"", ""},
    };
    for (const auto& [text, stripped] : cases) EXPECT_EQ(stripListMarker(text), stripped) << text;
}

class MakePointTest : public ::testing::Test {
protected:
    std::optional<SummaryPoint> make(const std::string& text) const {
        return makePoint(text, segments, sourceLower(segments));
    }

    const std::vector<TranscriptSegment> segments = {
        line(1, 0, 10, "Привіт усім, почнемо."),
        line(2, 220, 230, "Пропоную перенести демо на наступний тиждень."),
        line(3, 290, 296, "Олена надішле договір о 10:30."),
        line(4, 715, 725, "Звіт потрібен до 14:30."),
        line(5, 730, 740, "Я підготую."),
        line(6, 745, 755, "Добре."),
        line(7, 758, 770, "Ще глянемо задачі в Jira."),
        line(8, 3720, 3730, "Бюджет на рік 1,5 мільйона."),
        line(9, 5000, 5010, "Наступна зустріч о 16:00."),
    };
};

TEST_F(MakePointTest, CleansTheTextAndFindsItsLines) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> cleaned;  // none: refused
        std::vector<std::int64_t> lines;
    };
    const std::vector<Case> cases = {
        {"stiff passive", "Домовлені було перенести демо (03:44)", "Домовилися перенести демо", {2}},
        {"clock time kept, range and colon removed", "Надіслати звіт до 14:30 [12:01–12:40]:",
         "Надіслати звіт до 14:30", {4, 5, 6}},
        {"a clock time outside the lines around the point", "Надіслати звіт до 16:00 [12:01–12:40]:", std::nullopt,
         {}},
        {"nearest line when none lies at the time", "Перенести демо (5:00)", "Перенести демо", {3}},
        {"a time past the first hour", "Бюджет 1,5 мільйона (1:02:03)", "Бюджет 1,5 мільйона", {8}},
        {"a list of times", "Перенести демо (03:44, 4:50)", "Перенести демо", {2, 3}},
        {"an unbracketed range with a colon", "03:44–03:50: перенести демо", "перенести демо", {2}},
        {"a dash between two bracketed times stays", "Перенести демо (03:44) – (04:50)", "Перенести демо –",
         {2, 3}},
        {"placeholder owner", "Надіслати звіт (не названо) (12:10)", "Надіслати звіт", {5}},
        {"placeholder in capitals", "Надіслати звіт (N/A) (12:10)", "Надіслати звіт", {5}},
        {"clock time after a preposition is no citation", "Олена надішле договір о 10:30 (4:50)",
         "Олена надішле договір о 10:30", {3}},
        {"no time: no lines, numbers anywhere", "Бюджет 1,5 мільйона на рік", "Бюджет 1,5 мільйона на рік", {}},
        {"no time and a number nowhere", "Бюджет 2 мільйони", std::nullopt, {}},
        {"too short", "Ок (03:44)", std::nullopt, {}},
        {"doubled full stop", "Перенесення демо зроблено.. (03:44)", "Перенесення демо зроблено.", {2}},
        {"ellipsis stays", "Перенесення демо зроблено... (03:44)", "Перенесення демо зроблено...", {2}},
        {"blank before punctuation", "Перенести демо , потім звіт . (03:44)", "Перенести демо, потім звіт.", {2}},
        {"four blanks keep two", "Перенести    демо", "Перенести  демо", {}},
    };
    for (const Case& c : cases) {
        const std::optional<SummaryPoint> made = make(c.text);
        // A refused point has no text or lines to compare, so the row ends here.
        if (!c.cleaned) {
            EXPECT_FALSE(made) << c.name;
            continue;
        }
        ASSERT_TRUE(made) << c.name;
        EXPECT_EQ(made->text, *c.cleaned) << c.name;
        EXPECT_EQ(made->sourceSegmentIDs, c.lines) << c.name;
    }
}

TEST_F(MakePointTest, QuotesItsLinesAsEvidenceUnderAFreshId) {
    const std::optional<SummaryPoint> one = make("Перенести демо (03:44)");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->evidenceQuote, "Пропоную перенести демо на наступний тиждень.");
    EXPECT_FALSE(one->isDone);

    const std::optional<SummaryPoint> two = make("Перенести демо (03:44, 4:50)");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->evidenceQuote, "Пропоную перенести демо на наступний тиждень.\n[…]\nОлена надішле договір о 10:30.");
    EXPECT_NE(one->id, two->id);

    const std::optional<SummaryPoint> none = make("Перенести демо");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->evidenceQuote);
}

TEST(MakePoint, RefusesNamesTheConversationNeverMentions) {
    const std::vector<TranscriptSegment> segments = {line(1, 0, 5, "Договір надішлемо завтра, план погодили.")};
    const std::string source = sourceLower(segments);
    // The last row shows that each sentence has its own first word: "Договір" after the full stop
    // is let through, "Петро" further on is not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Договір надішле Олена", false},
        {"Олена надішле договір", true},  // the first word of a sentence is no name
        {"Команда NASA погодила план", true},  // nor a word in capitals
        {"Перевірити Jira", true},  // a Latin word in a Cyrillic conversation
        {"План погодили. Договір надішле Петро", false},
    };
    for (const auto& [text, kept] : cases) EXPECT_EQ(makePoint(text, segments, source).has_value(), kept) << text;
}

TEST(SegmentsAtTimes, TakesTheOverlappingLinesElseTheNearestStart) {
    const std::vector<TranscriptSegment> segments = {
        line(1, 0, 10, "а"),  line(2, 10, 20, "б"),  line(3, 20, 30, "в"),
        line(4, 30, 40, "г"), line(5, 100, 105, "ґ"), line(6, 120, 130, "д"),
    };
    struct Case {
        const char* name;
        std::optional<double> first;
        std::optional<double> second;
        std::vector<std::int64_t> lines;
    };
    const std::vector<Case> cases = {
        {"no time", std::nullopt, 15, {}},
        {"a second either side", 21, std::nullopt, {2, 3}},
        {"a span, at most 3 lines", 5, 35, {1, 2, 3}},
        {"a second time before the first counts as none", 15, 1, {2}},
        {"nearest start", 60, std::nullopt, {4}},
        {"the nearer of two", 116, std::nullopt, {6}},
        {"the earlier of two equally near", 110, std::nullopt, {5}},
    };
    for (const Case& c : cases) EXPECT_EQ(idsOf(segmentsAtTimes(c.first, c.second, segments)), c.lines) << c.name;
    EXPECT_TRUE(segmentsAtTimes(10, std::nullopt, {}).empty());
}

TEST(ContextWindow, WidensByTwoLinesWithinTheTranscript) {
    std::vector<TranscriptSegment> segments;
    for (std::int64_t id = 1; id <= 8; ++id) segments.push_back(line(id, id * 10.0, id * 10.0 + 5, "текст"));
    auto window = [&](std::vector<std::int64_t> ids) {
        std::vector<TranscriptSegment> lines;
        // Times and text are left blank, so the lines can be found by their id alone.
        for (std::int64_t id : ids) lines.push_back(line(id, 0, 0, ""));
        return idsOf(contextWindow(lines, segments));
    };
    EXPECT_EQ(window({4}), (std::vector<std::int64_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(window({4, 5}), (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(window({1}), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(window({8}), (std::vector<std::int64_t>{6, 7, 8}));
    EXPECT_EQ(window({9}), (std::vector<std::int64_t>{}));
    EXPECT_EQ(window({}), (std::vector<std::int64_t>{}));
    // The window runs from two before the first id to two after the last, here from 5 to 4, which
    // holds nothing.
    EXPECT_EQ(window({7, 2}), (std::vector<std::int64_t>{}));  // out of order: an end before the start
}

TEST(IsMostlyCyrillic, CountsCyrillicAgainstLatinLetters) {
    // A tie counts as Cyrillic, and so does a text without letters. In the last row 10 Cyrillic
    // letters end at character 4000 and 103 Latin ones follow. Counted whole it would be false, so
    // true shows that the count stops near there.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},          {"123 ...", true},      {"Привіт, team", true},
        {"Hello, Ок", false}, {"ab аб", true},        {"ab а", false},
        {std::string(4000, 'a') + std::string(5000, ' ') + "абвгґдеєжз", false},
        {std::string(3990, ' ') + "абвгґдеєжзabc" + std::string(100, 'x'), true},
    };
    for (const auto& [text, cyrillic] : cases) EXPECT_EQ(isMostlyCyrillic(text), cyrillic) << text.substr(0, 40);
}

TEST(UnseenProperNames, ListsCapitalizedWordsTheSourceLacks) {
    const std::string source = "ми говорили з олегом і з ігорем про jira.";
    struct Case {
        std::string text;
        std::vector<std::string> unseen;
    };
    // "Олена" is unseen although "олегом" shares its first three letters, so a longer name needs a
    // longer match. Repeats are kept, which is why Петро comes twice. The second "Марко" follows a
    // colon, which starts a new sentence, and is left out.
    const std::vector<Case> cases = {
        {"Договір надішле Олена", {"Олена"}},
        {"Договір надішле Олег", {}},  // a short name by its first 3 letters
        {"Завдання для Ігоря", {}},
        {"Дзвонив Петро. Потім Петро і Марко: Марко", {"Петро", "Петро", "Марко"}},
        {"Лист для ОЛЕНИ", {}},
        {"Задача в Jira і Confluence", {}},  // Latin words in a Cyrillic source
        {"Ще з'ясувати в Петра", {"Петра"}},
        {"Одне", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(unseenProperNames(c.text, source), c.unseen) << c.text;
    EXPECT_EQ(unseenProperNames("Send it to Alice and Jira", "we spoke to bob about jira"),
              (std::vector<std::string>{"Alice"}));
}

TEST(PointLines, AreTheNamedSegmentsInTranscriptOrder) {
    const std::vector<TranscriptSegment> segments = {line(1, 0, 1, "а"), line(2, 1, 2, "б"), line(3, 2, 3, "в")};
    // Ids that no segment has, such as 9, are skipped without an error.
    EXPECT_EQ(idsOf(pointLines(point("x", {3, 1, 9}), segments)), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(earliestLineStart(point("x", {3, 2}), segments), 1.0);
    EXPECT_FALSE(earliestLineStart(point("x", {9}), segments));
    // The opening talk has no length until the transcript runs past 600 seconds. Then it ends at
    // second 180.
    EXPECT_EQ(openingTalkEnd({line(1, 0, 600, "")}), 0);
    EXPECT_EQ(openingTalkEnd({line(1, 0, 600.5, "")}), 180);
}

}  // namespace
}  // namespace tovira
