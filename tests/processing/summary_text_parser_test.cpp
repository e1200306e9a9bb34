/*
 * Checks how a model's free-form answer becomes a structured summary. Header lines open sections,
 * lines that only say there is nothing are dropped, decisions and actions may be split into
 * sentences, and the bracketed time of a point ties it to transcript segments. Points are then
 * checked against the transcript, put in its order and, for the main points, capped. The helpers
 * are tested alone first, then together through parseSummaryAnswer, and last the ordering and the
 * capping.
 */
#include "processing/summary_text_parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "processing/answer_text.h"
#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using namespace SummaryTextParser;
using testing::line;
using testing::point;
using testing::textsOf;

using Texts = std::vector<std::string>;
// No list can be longer than this, so parse() leaves the main points uncapped unless a test passes
// a limit.
constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();

TEST(SectionHeader, RecognisesHeaderWordsFollowedByAColonOrNothing) {
    struct Case {
        std::string line;
        std::optional<Section> section;
        std::string rest;
    };
    // The header words must be whole and reach the colon or the end of the line: "Рішенням" merely
    // begins like "Рішення", and "команди" stands between the words and the colon. Case does not
    // matter, a doubled colon is swallowed, and a list dash after the colon stays in rest.
    const std::vector<Case> cases = {
        {"Рішення: купити сервер", Section::decisions, "купити сервер"},
        {"Рішення", Section::decisions, ""},
        {"Рішення : купити", Section::decisions, "купити"},
        {"РІШЕННЯ:", Section::decisions, ""},
        {"Рішенням команди стало", std::nullopt, ""},
        {"Наступні кроки команди:", std::nullopt, ""},
        {"Головні моменти: Розмова про бюджет", Section::highlights, "Розмова про бюджет"},
        {"Тип зустрічі: нарада", Section::type, "нарада"},
        {"Next steps: - send the deck", Section::actions, "- send the deck"},
        {"Action items", Section::actions, ""},
        {"Open questions:: none", Section::questions, "none"},
        {"Summary of the call", std::nullopt, ""},
        {"Key takeaways:", Section::highlights, ""},
        {"Type of meeting: interview", Section::type, "interview"},
        {"Купити сервер", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<Header> header = sectionHeader(c.line);
        // Must stop the test on a mismatch: the lines below read both optionals, and reading an
        // empty one is undefined.
        ASSERT_EQ(header.has_value(), c.section.has_value()) << c.line;
        if (!header) continue;
        EXPECT_EQ(header->section, *c.section) << c.line;
        EXPECT_EQ(header->rest, c.rest) << c.line;
    }
}

TEST(NoneAnswers, AreLinesThatOnlySayThereIsNothing) {
    // The opening words are enough, so "немає рішень" counts as nothing although more follows. The
    // short form "Нема" does not count here, and a label before the dash rules a line out;
    // isLabelledNone takes such lines.
    const std::vector<std::pair<std::string, bool>> none = {
        {"Немає", true},          {"немає рішень", true},   {"Не було", true},
        {"None.", true},          {"N/A", true},            {"Nothing to add", true},
        {"Not discussed", true},  {"Не визначено жодного", true},
        {"Купити сервер", false}, {"Нема", false},          {"Відповідальний: —", false},
    };
    for (const auto& [line, answer] : none) EXPECT_EQ(isNoneAnswer(line), answer) << line;

    // What follows the colon has to be a nothing-word or dash on its own, give or take quotation
    // marks and a full stop, so "немає даних" fails. Unlike in isNoneAnswer, "нема" is accepted
    // here. Without a colon there is no label, and "Строк —" fails.
    const std::vector<std::pair<std::string, bool>> labelled = {
        {"Строк: —", true},
        {"Відповідальний: «немає».", true},
        {"Owner: \"none\"", true},
        {"Строк: нема", true},
        {"Дата: -", true},
        {"Відповідальний за бюджет проекту: немає", false},  // 5 words before the colon
        {"Купити сервер (03:44)", false},                      // the colon of a time
        {"Строк: немає даних", false},
        {"Строк —", false},
    };
    for (const auto& [line, answer] : labelled) EXPECT_EQ(isLabelledNone(line), answer) << line;
}

TEST(SplitSentences, SplitsOnlyWhenEverySentenceStandsAlone) {
    struct Case {
        std::string line;
        Texts decisions;
        Texts actions;
    };
    // The split is all or nothing: "Так." cannot stand alone, so its whole line stays in one
    // piece. Actions ask more than decisions, as each sentence must also be worded as something to
    // do; "Запуск у травні. Бюджет лишається." is therefore two decisions but one action. Dots
    // inside "2.0" and "т.д." split nothing, and a bracketed time stays with its own sentence.
    const std::vector<Case> cases = {
        {"Підготувати договір. Надіслати рахунок клієнту.",
         {"Підготувати договір.", "Надіслати рахунок клієнту."},
         {"Підготувати договір.", "Надіслати рахунок клієнту."}},
        {"Так. Надіслати рахунок.", {"Так. Надіслати рахунок."}, {"Так. Надіслати рахунок."}},
        {"Запуск у травні. Бюджет лишається.", {"Запуск у травні.", "Бюджет лишається."},
         {"Запуск у травні. Бюджет лишається."}},  // not worded as actions
        {"Зустріч о 10. Далі перерва.", {"Зустріч о 10.", "Далі перерва."}, {"Зустріч о 10. Далі перерва."}},
        {"Надіслати (03:44). Перевірити рахунок.", {"Надіслати (03:44).", "Перевірити рахунок."},
         {"Надіслати (03:44).", "Перевірити рахунок."}},
        {"Версія 2.0 готова", {"Версія 2.0 готова"}, {"Версія 2.0 готова"}},
        {"Надіслати т.д. Петрові", {"Надіслати т.д. Петрові"}, {"Надіслати т.д. Петрові"}},
        {"Send the deck. Check the numbers.", {"Send the deck.", "Check the numbers."},
         {"Send the deck.", "Check the numbers."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitDecision(c.line), c.decisions) << c.line;
        EXPECT_EQ(splitAction(c.line), c.actions) << c.line;
    }
}

class ParseSummaryAnswerTest : public ::testing::Test {
protected:
    // Reads segments at the moment of the call, so a test that needs another transcript changes
    // the member first.
    Result parse(const std::string& answer, std::string_view language = "uk",
                 std::size_t highlightLimit = noLimit) const {
        return parseSummaryAnswer(answer, segments, language, highlightLimit);
    }

    // Twenty minutes: small talk in the first three, the substance after.
    std::vector<TranscriptSegment> segments = {
        line(1, 0, 10, "Привіт, як справи? Чути мене?"),
        line(2, 40, 50, "Проблеми зі звуком, зачекайте."),
        line(3, 200, 215, "Треба купити сервер для бекенду, бюджет 5000 доларів."),
        line(4, 224, 230, "Підготую договір до п'ятниці."),
        line(5, 310, 320, "Надішлю рахунок клієнту завтра."),
        line(6, 600, 610, "Запуск переносимо на травень."),
        line(7, 700, 710, "Ще не ясно, хто відповідає за рекламу."),
        line(8, 1190, 1200, "Дякую всім."),
    };
};

TEST_F(ParseSummaryAnswerTest, ReadsTheSectionsOfADriftingAnswer) {
    const std::string answer =
        "**Тип зустрічі:** нарада\n"
        "### Головне\n"
        "- Обговорили проблеми зі звуком (00:40)\n"
        "- Обговорили купівлю сервера за 5000 доларів (03:20)\n"
        "- Бюджет 7000 доларів (03:20)\n"
        "2. Запуск перенесли на травень (10:00)\n"
        "* Обговорили рекламу (11:40)\n"
        "\n"
        "**Рішення:**\n"
        "Купити сервер (03:20)\n"
        "Погоджено (03:44)\n"
        "Учасники:\n"
        "Відповідальний: —\n"
        "- none\n"
        "Наступні кроки команди:\n"
        "Наступні кроки на цей тиждень:\n"
        "Наступні кроки: Підготувати договір до п'ятниці (03:44). Надіслати рахунок клієнту завтра (05:10).\n"
        "Відкриті питання:\n"
        "Немає бюджету на рекламу? (05:10)\n"
        "Хто відповідає за рекламу? (11:40)\n"
        "Хто такий Степан? (11:40)\n";
    // Several lines leave no point and are not counted as omitted: "Погоджено", the empty answers,
    // "Учасники:" and "Наступні кроки команди:". The longer "Наступні кроки на цей тиждень:" is no
    // header either, so the decisions section stays open and the line becomes a decision without
    // its colon. The real header after it carries its content on the same line, which is split
    // into two actions.
    const Result result = parse(answer);

    EXPECT_EQ(result.meetingType, "Нарада");
    // The sound check of the first minutes goes; a figure the lines lack is refused.
    EXPECT_EQ(textsOf(result.draft.highlights), (Texts{"Обговорили купівлю сервера за 5000 доларів",
                                                       "Запуск перенесли на травень", "Обговорили рекламу"}));
    EXPECT_EQ(textsOf(result.draft.decisions), (Texts{"Купити сервер", "Наступні кроки на цей тиждень"}));
    EXPECT_EQ(textsOf(result.draft.actions),
              (Texts{"Підготувати договір до п'ятниці.", "Надіслати рахунок клієнту завтра."}));
    // Each sentence keeps its own time after the split: 03:44 is 224 s, where segment 4 starts,
    // and 05:10 is 310 s, where segment 5 starts.
    EXPECT_EQ(result.draft.actions[0].sourceSegmentIDs, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(result.draft.actions[1].sourceSegmentIDs, (std::vector<std::int64_t>{5}));
    // "Немає бюджету …" reads as a nothing-answer and goes uncounted.
    EXPECT_EQ(textsOf(result.draft.questions), (Texts{"Хто відповідає за рекламу?"}));
    EXPECT_EQ(result.omitted, 2);  // 7000 and Степан
    EXPECT_FALSE(result.tooLittle);

    // Lines ending in CR LF read the same.
    const Result crlf = parse(replacingAll(answer, "\n", "\r\n"));
    EXPECT_EQ(textsOf(crlf.draft.highlights), textsOf(result.draft.highlights));
    EXPECT_EQ(textsOf(crlf.draft.decisions), textsOf(result.draft.decisions));
    EXPECT_EQ(textsOf(crlf.draft.actions), textsOf(result.draft.actions));
    EXPECT_EQ(textsOf(crlf.draft.questions), textsOf(result.draft.questions));
    EXPECT_EQ(crlf.meetingType, result.meetingType);
    EXPECT_EQ(crlf.omitted, result.omitted);
}

TEST_F(ParseSummaryAnswerTest, NamesTheMeetingTypeInTheSummaryLanguage) {
    struct Case {
        std::string answer;
        std::string language;
        std::optional<std::string> type;
    };
    // The type is matched to a known one and then named in the summary's language, whichever
    // language the answer used: "team meeting" gives "Нарада" for uk. It has to stand on the
    // header's own line. A second type line reading "інше" leaves no type even after "нарада", and
    // a mention of a meeting among the main points sets none.
    const std::vector<Case> cases = {
        {"Meeting type: negotiation meeting", "en", "Negotiation"},
        {"Meeting type: team meeting", "en", "Team meeting"},
        {"Meeting type: negotiation meeting", "uk", "Переговори"},
        {"Meeting type: team meeting", "uk", "Нарада"},
        {"Тип зустрічі: дзвінок із клієнтом щодо переговорів", "uk", "Дзвінок із клієнтом"},
        {"Тип зустрічі: навчання", "en", "Training"},
        {"Тип зустрічі: нарада\nТип зустрічі: інше", "uk", std::nullopt},
        {"Тип зустрічі:\nНарада", "uk", std::nullopt},
        {"Тип зустрічі: співбесіда", "uk", std::nullopt},  // nobody is being hired
        {"Головне:\nНарада про запуск (10:00)", "uk", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.answer, c.language).meetingType, c.type) << c.answer;

    // The only change from the refused case above is a line asking for a résumé, so an interview
    // is accepted on the transcript's evidence and not on the answer's word alone.
    segments.push_back(line(9, 1200, 1210, "Надішліть резюме до кінця тижня."));
    EXPECT_EQ(parse("Тип зустрічі: співбесіда").meetingType, "Співбесіда");
    EXPECT_EQ(parse("Meeting type: interview", "en").meetingType, "Interview");
}

TEST_F(ParseSummaryAnswerTest, NoticesAnAnswerOfTooLittleSubstance) {
    struct Case {
        std::string answer;
        bool tooLittle;
        std::size_t highlights;
    };
    // The phrase counts under a header, after one on the same line, or before any header, and in
    // either language whatever the summary's own. It never becomes a main point itself. It does
    // not stop the parsing either: the third case is flagged and still yields its one point.
    const std::vector<Case> cases = {
        {"Головне:\nЗамало змісту", true, 0},
        {"Головне: - Замало змісту (00:05)", true, 0},
        {"Too little to summarize\nHighlights:\n- Запуск перенесли на травень (10:00)", true, 1},
        {"Головне:\n- Запуск перенесли на травень (10:00)", false, 1},
    };
    for (const Case& c : cases) {
        const Result result = parse(c.answer);
        EXPECT_EQ(result.tooLittle, c.tooLittle) << c.answer;
        EXPECT_EQ(result.draft.highlights.size(), c.highlights) << c.answer;
    }
}

TEST_F(ParseSummaryAnswerTest, YieldsNothingFromAnAnswerWithoutHeaders) {
    const Result result = parse("Запуск перенесли на травень (10:00)\nКупити сервер (03:20)");
    // Without a header no section is open, so well-formed lines with valid times are ignored. They
    // are not added to omitted, which counts points refused within a section.
    EXPECT_EQ(result.draft, SummaryDraft{});
    EXPECT_FALSE(result.meetingType);
    EXPECT_EQ(result.omitted, 0);
    EXPECT_FALSE(result.tooLittle);
    EXPECT_EQ(parse("").draft, SummaryDraft{});
}

TEST_F(ParseSummaryAnswerTest, KeepsOpeningSmallTalkRatherThanLeaveFewerThanThreeMainPoints) {
    const std::string answer =
        "Головне:\n"
        "Запуск перенесли на травень (10:00)\n"
        "Обговорили проблеми зі звуком (00:40)\n"
        "Обговорили рекламу (11:40)\n";
    // Dropping the sound check would leave two points, so it stays. It also moves to the front,
    // since 00:40 comes before 10:00 in the transcript although the answer names it second.
    EXPECT_EQ(textsOf(parse(answer).draft.highlights),
              (Texts{"Обговорили проблеми зі звуком", "Запуск перенесли на травень", "Обговорили рекламу"}));

    // In a conversation of ten minutes or less nothing is small talk.
    segments = {line(1, 40, 50, "Проблеми зі звуком."), line(2, 500, 590, "Запуск на травень.")};
    EXPECT_EQ(parse("Головне:\nОбговорили проблеми зі звуком (00:40)\nЗапуск перенесли на травень (08:20)")
                  .draft.highlights.size(),
              2u);
}

TEST_F(ParseSummaryAnswerTest, CapsTheMainPoints) {
    std::string answer = "Головне:\n";
    // Nine points of equal wording, of which 03:20 and 03:30 both fall in segment 3 (200 to 215
    // s).
    for (const char* time : {"00:00", "00:40", "03:20", "03:44", "05:10", "10:00", "11:40", "19:50", "03:30"}) {
        answer += std::string("Пункт розмови про справи (") + time + ")\n";
    }
    // All nine survive, so points with the same text are not merged, and an early time such as
    // 00:40 does not by itself make a point small talk.
    EXPECT_EQ(parse(answer).draft.highlights.size(), 9u);
    EXPECT_EQ(parse(answer, "uk", 7).draft.highlights.size(), 7u);
    // The limit holds below three as well; the minimum of three concerns only the dropping of
    // small talk.
    EXPECT_EQ(parse(answer, "uk", 2).draft.highlights.size(), 2u);
}

TEST(SortByTranscriptOrder, OrdersByTheFirstLineAndPutsPointsWithoutLinesLast) {
    const std::vector<TranscriptSegment> segments = {line(10, 0, 1, "а"), line(20, 1, 2, "б"), line(30, 2, 3, "в")};
    // A point's place is that of its earliest known segment: {30, 10} sorts by 10 and comes first.
    // Id 99 is not in the transcript, so {20, 99} sorts by 20, while {99} alone counts as having
    // no line. Ties keep the input order, as with the two points on segment 20.
    const std::vector<SummaryPoint> sorted = sortByTranscriptOrder(
        {point("без рядків"), point("третій", {30}), point("невідомий рядок", {99}), point("перший", {30, 10}),
         point("другий", {20}), point("теж другий", {20, 99})},
        segments);
    EXPECT_EQ(textsOf(sorted),
              (Texts{"перший", "другий", "теж другий", "третій", "без рядків", "невідомий рядок"}));
}

TEST(LimitPoints, SpreadsTheChoiceAndKeepsUpToThreePointsWithFigures) {
    // Points 2, 5, 6 and 9 carry a figure; each point's id tells its index.
    auto tenPoints = [](const std::vector<std::vector<std::int64_t>>& lines) {
        std::vector<SummaryPoint> points;
        for (std::uint8_t i = 0; i < 10; ++i) {
            const bool figure = i == 2 || i == 5 || i == 6 || i == 9;
            SummaryPoint p = point(figure ? "Бюджет 5 тисяч" : "Бюджет без змін", lines[i]);
            // The index goes into the id's first byte, where chosen() reads it back; the texts
            // could not tell the points apart, as only two wordings exist.
            p.id = Uuid(Uuid::Bytes{i});
            points.push_back(p);
        }
        return points;
    };
    auto chosen = [](const std::vector<SummaryPoint>& points) {
        std::vector<int> indices;
        for (const SummaryPoint& p : points) indices.push_back(p.id.bytes()[0]);
        return indices;
    };

    const std::vector<TranscriptSegment> shortTalk = {line(1, 10, 20, "а"), line(2, 300, 310, "б")};
    const std::vector<SummaryPoint> withoutLines = tenPoints(std::vector<std::vector<std::int64_t>>(10));
    // Without lines all four figures count, as the talk is short. Three are spread over 2, 5, 6,
    // 9, giving 2, 5 and 9; the other four come from 0, 1, 3, 4, 6, 7, 8, giving 0, 3, 6 and 8. A
    // plain spread of seven over ten would differ, so this shows that figures are favoured.
    EXPECT_EQ(chosen(limitPoints(withoutLines, 7, shortTalk)), (std::vector<int>{0, 2, 3, 5, 6, 8, 9}));
    // At a limit of three figures get no preference: the result is the first, middle and last
    // point, with 4.5 rounded down to 4.
    EXPECT_EQ(chosen(limitPoints(withoutLines, 3, shortTalk)), (std::vector<int>{0, 4, 9}));
    EXPECT_EQ(chosen(limitPoints(withoutLines, 10, shortTalk)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(limitPoints(withoutLines, 0, shortTalk).empty());

    // In a long conversation the figures of its first minutes, and figures
    // without a line, do not count as figures: of 5 and 6, and then 5 of the
    // other eight.
    const std::vector<TranscriptSegment> longTalk = {line(1, 10, 20, "а"), line(2, 300, 310, "б"),
                                                     line(3, 900, 910, "в")};
    // Every point starts on segment 2, at 300 s, late enough for its figure to count; the changes
    // below then take single points out of that group.
    std::vector<std::vector<std::int64_t>> lines(10, std::vector<std::int64_t>{2});
    lines[2] = {1};
    lines[9] = {};
    // Points 5 and 6 are kept for their figures. Five places remain for 0, 1, 2, 3, 4, 7, 8, 9:
    // steps of 7/4 rounded down give positions 0, 1, 3, 5, 7, which are points 0, 1, 3, 7 and 9.
    // Point 9 is thus chosen by the spread, not for its figure.
    EXPECT_EQ(chosen(limitPoints(tenPoints(lines), 7, longTalk)), (std::vector<int>{0, 1, 3, 5, 6, 7, 9}));
    lines[2] = {3, 1};  // the earliest line decides
    EXPECT_EQ(chosen(limitPoints(tenPoints(lines), 7, longTalk)), (std::vector<int>{0, 1, 3, 5, 6, 7, 9}));
    lines[2] = {3};
    // Now point 2 counts as well, so 2, 5 and 6 fill the three places for figures, and four of the
    // other seven are spread evenly: 0, 3, 7 and 9.
    EXPECT_EQ(chosen(limitPoints(tenPoints(lines), 7, longTalk)), (std::vector<int>{0, 2, 3, 5, 6, 7, 9}));
}

}  // namespace
}  // namespace tovira
