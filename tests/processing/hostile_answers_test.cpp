// Model answers shaped to stall the text rules: long runs of blanks and tabs
// where the rules backtrack. Each runs through the whole reading of an
// answer (parser, point cleaning, rewriting, classifiers, assembly) and must
// give what the same answer gives with its blank runs cut to the eight
// characters the rules can tell apart. Without the bounds, the longer cases
// here take minutes to hours; their timings are in bench/hostile_answers.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/fake/fake_language_recognizer.h"
#include "processing/scripted_model_call.h"
#include "processing/summary_assembly.h"
#include "processing/summary_text_parser.h"
#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;

// Written apart from the code under test: every run of white space keeps at
// most its first eight code points.
std::string collapsedRuns(std::string_view text) {
    std::u32string kept;
    std::size_t run = 0;
    for (char32_t c : Text::codePoints(text)) {
        run = Text::isWhitespaceOrNewline(c) ? run + 1 : 0;
        if (run <= 8) kept.push_back(c);
    }
    return Text::fromCodePoints(kept);
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

MeetingSummary withoutIDs(MeetingSummary summary) {
    for (auto* list : {&summary.decisions, &summary.actions, &summary.questions}) {
        for (SummaryPoint& point : *list) point.id = Uuid();
    }
    if (summary.overviewPoints) {
        for (SummaryPoint& point : *summary.overviewPoints) point.id = Uuid();
    }
    return summary;
}

struct HostileAnswer {
    std::string name;
    std::string answer;
    // A point text the reading must still produce, so that two readings
    // that both gave up would not pass as equal.
    std::string expectedPoint;
};

void PrintTo(const HostileAnswer& hostile, std::ostream* out) { *out << hostile.name; }

class HostileAnswerTest : public ::testing::TestWithParam<HostileAnswer> {
protected:
    HostileAnswerTest() {
        run.segments = {
            line(1, 0, 10, "Привіт усім, почнімо."),
            line(2, 60, 70, "Треба надіслати договір клієнту."),
            line(3, 120, 130, "Бюджет проекту 5000 гривень."),
            line(4, 180, 190, "Запуск сайту переносимо на травень."),
            line(5, 240, 250, "Дизайн погодили з клієнтом."),
            line(6, 300, 310, "Тестування почнемо з понеділка."),
            line(7, 700, 710, "Дякую, до побачення."),
        };
        run.parts = {run.segments};
        run.modelID = "gemma-4-e2b-4bit";
        run.now = Date{5000};
        recognizer.answerOtherwise("uk");
    }

    MeetingSummary read(std::string_view answer) {
        const SummaryTextParser::Result parsed = SummaryTextParser::parseSummaryAnswer(
            answer, run.segments, "uk", std::numeric_limits<std::size_t>::max(), CancelToken());
        // The follow-up passes ask the model; a refused call leaves the lists as they are.
        testing::ScriptedModelCall model;
        return withoutIDs(assembleSummary(parsed, run, model.call(), recognizer));
    }

    SummaryRun run;
    FakeLanguageRecognizer recognizer;
};

std::vector<std::string> allTexts(const MeetingSummary& summary) {
    std::vector<std::string> texts = {summary.overview};
    for (const auto* list : {&summary.decisions, &summary.actions, &summary.questions}) {
        for (const SummaryPoint& point : *list) texts.push_back(point.text);
    }
    return texts;
}

TEST_P(HostileAnswerTest, ReadsLikeTheAnswerWithItsBlankRunsCollapsed) {
    const HostileAnswer& hostile = GetParam();
    const MeetingSummary summary = read(hostile.answer);
    const MeetingSummary collapsed = read(collapsedRuns(hostile.answer));
    const std::vector<std::string> texts = allTexts(summary);
    EXPECT_EQ(texts, allTexts(collapsed));
    EXPECT_TRUE(summary == collapsed);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&](const std::string& text) { return text.find(hostile.expectedPoint) != std::string::npos; }))
        << ::testing::PrintToString(texts);
}

const std::string header = "Тип зустрічі: нарада\nГоловне:\n- Бюджет проекту 5000 гривень (02:00)\n"
                           "- Запуск сайту переносимо на травень (03:00)\n- Дизайн погодили з клієнтом (04:00)\n";

// A next step whose tabs sit between the words and the weekday the day rule
// drops: the rule's pattern is cubic in such a run.
HostileAnswer stepWithTabs(int tabs) {
    return {"StepWith" + std::to_string(tabs) + "Tabs",
            header + "Наступні кроки:\n- Надіслати договір клієнту" + std::string(tabs, '\t') +
                "до п'ятниці (01:00)\n",
            "Надіслати договір клієнту"};
}

// Blanks inside one line, before the bracketed times, the placeholder
// owner and the empty brackets: quadratic in each of four cleaning rules.
HostileAnswer lineWithBlanks(int blanks) {
    return {"LineWith" + std::to_string(blanks) + "Blanks",
            header + "Наступні кроки:\n- Надіслати договір клієнту" + std::string(blanks, ' ') +
                "(не названо) (01:00)" + std::string(blanks, ' ') + "()\n",
            "Надіслати договір клієнту"};
}

INSTANTIATE_TEST_SUITE_P(
    HostileAnswers, HostileAnswerTest,
    ::testing::Values(
        stepWithTabs(250), stepWithTabs(1000), lineWithBlanks(7000), lineWithBlanks(28000),
        // The day pattern alone between two letters.
        HostileAnswer{"DayPatternBetweenTwoLetters",
                      header + "Рішення:\n- Тестування почнемо з понеділка a" + std::string(2000, ' ') + "b (05:00)\n",
                      "Бюджет проекту 5000 гривень"},
        // A decision whose two sentences are parted by a long run: the
        // sentence break backtracks over it from every blank.
        HostileAnswer{"SentenceBreakOverALongRun",
                      header + "Рішення:\n- Дизайн погодили з клієнтом (04:00)." + std::string(20000, ' ') +
                          "Тестування почнемо з понеділка (05:00)\n",
                      "Дизайн погодили з клієнтом."},
        // Runs of several kinds of white space in an open question.
        HostileAnswer{"MixedWhiteSpaceInAQuestion",
                      header + "Відкриті питання:\n- Чи переносимо запуск сайту" +
                          repeated("\t \u00a0\u2003", 3000) + "на травень? (03:00)\n",
                      "Бюджет проекту 5000 гривень"},
        // Main points whose blank runs only grow long once their times are
        // removed.
        HostileAnswer{"RunsJoinedByRemovedTimes",
                      header + "Головне:\n- Бюджет проекту" + repeated("        (02:00)", 3000) + " 5000 гривень\n",
                      "Бюджет проекту 5000 гривень"}),
    [](const ::testing::TestParamInfo<HostileAnswer>& info) { return info.param.name; });

TEST(HostileAnswerCancellation, AReadingOfALongAnswerStopsOnceCancelled) {
    const std::vector<TranscriptSegment> segments = {line(1, 0, 10, "Бюджет проекту 5000 гривень.")};
    const std::string answer = "Головне:\n" + repeated("- Бюджет проекту 5000 гривень (00:05)\n", 100);
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(SummaryTextParser::parseSummaryAnswer(answer, segments, "uk", 7, cancel), CancellationError);
}

}  // namespace
}  // namespace tovira
