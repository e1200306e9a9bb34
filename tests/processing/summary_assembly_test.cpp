/*
 * Runs assembleSummary over ready-made lists of points and checks what reaches the final
 * MeetingSummary, with model calls answered from a script. A fixture holds a ten-segment
 * transcript, the run built on it, the model and a language recognizer; a test fills a parsed
 * result, adjusts the run or the script where needed, then assembles. Points cite segments by id,
 * which gives them their place in time. A call with no scripted answer throws, and the assembly
 * takes that as a pass that found nothing, so tests check the recorded calls where these matter.
 * The last test builds its own run with notes instead.
 */
#include "processing/summary_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "models/local_ai_error.h"
#include "platform/fake/fake_language_recognizer.h"
#include "processing/scripted_model_call.h"
#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::distinctPoint;
using testing::line;
using testing::textsOf;
using Texts = std::vector<std::string>;

// Compared with the whole overview, so the wording has to match the one in the assembly exactly.
constexpr const char* tooLittleText = "Замало змісту для підсумку: у записі майже немає розмови.";

// GoogleTest builds a new fixture for each test, so changes to the run or the script do not leak
// from one test into the next.
class AssembleSummaryTest : public ::testing::Test {
protected:
    // The segments are spread over 710 seconds, long enough for the first of them to count as
    // opening talk. Tests cite them by id, so a change of wording, id or time here can change
    // which points survive.
    AssembleSummaryTest() {
        run.segments = {
            line(1, 0, 10, "Привіт усім, почнімо."),
            line(2, 60, 70, "Треба надіслати договір клієнту."),
            line(3, 120, 130, "Бюджет проекту 5000 гривень."),
            line(4, 180, 190, "Запуск сайту переносимо на травень."),
            line(5, 240, 250, "Хтось має перевірити звіт."),
            line(6, 300, 310, "Я підготую кошторис для Олега."),
            line(7, 360, 370, "Дизайн погодили з клієнтом."),
            line(8, 420, 430, "Тестування почнемо наступного тижня."),
            line(9, 480, 490, "Поділитися екраном на наступній зустрічі."),
            line(10, 700, 710, "Дякую, до побачення."),
        };
        // One part by default, which the verdict of too little content depends on; a test of
        // several parts replaces this.
        run.parts = {run.segments};
        run.modelID = "gemma-4-e2b-4bit";
        run.textRevision = 3;
        run.now = Date{5000};
        // Text without an answer of its own is taken for Ukrainian, so answers to the agreements
        // question are not sent on for translation.
        recognizer.answerOtherwise("uk");
    }

    // The parsed result is taken by const reference and stays as it was, so a test can change one
    // list and assemble again. The function from call() writes into the fixture's model, where the
    // questions can be read afterwards.
    MeetingSummary assemble(const SummaryTextParser::Result& parsed) {
        return assembleSummary(parsed, run, model.call(), recognizer);
    }

    // How many calls were made with `system`.
    std::size_t callsWith(const std::string& system) const {
        // The system prompt tells the passes apart, so a test can count one kind of call whatever
        // else was asked.
        return static_cast<std::size_t>(std::count_if(model.asked.begin(), model.asked.end(),
                                                      [&](const auto& asked) { return asked.system == system; }));
    }

    // Read anew at each assemble(), so a test may change it between two calls.
    SummaryRun run;
    testing::ScriptedModelCall model;
    FakeLanguageRecognizer recognizer;
};

// The verdict stands only while nothing contradicts it: a next step, or a second part of the
// conversation, is reason enough to build a real summary from the points.
TEST_F(AssembleSummaryTest, KeepsTheModelsOwnTooLittleVerdictOnlyForOnePartWithoutDecisionsOrSteps) {
    SummaryTextParser::Result parsed;
    parsed.tooLittle = true;
    parsed.draft.highlights = {distinctPoint("Учасники привіталися", {1})};
    const MeetingSummary tooLittle = assemble(parsed);
    EXPECT_EQ(tooLittle.overview, tooLittleText);
    // The verdict ends the work early: not even the agreements question is asked, though there is
    // no next step.
    EXPECT_TRUE(model.asked.empty());

    SummaryTextParser::Result withStep = parsed;
    withStep.draft.actions = {distinctPoint("Надіслати договір клієнту", {2})};
    EXPECT_NE(assemble(withStep).overview, tooLittleText);

    // The same ten segments cut five and five. Only the number of parts differs from the first
    // case, so the split alone overrules the verdict.
    run.parts = {{run.segments.begin(), run.segments.begin() + 5}, {run.segments.begin() + 5, run.segments.end()}};
    EXPECT_NE(assemble(parsed).overview, tooLittleText);
}

// Main points that report an agreement belong with the decisions, but moving them must not leave
// the overview too thin. At least three others have to remain, and an interview is left alone
// whatever the numbers.
TEST_F(AssembleSummaryTest, MovesMainPointsWordedAsAgreementsToDecisionsWhenEnoughRemain) {
    const Texts agreed = {"Було вирішено перенести запуск на травень", "Сторони домовилися про дизайн"};
    const Texts others = {"Бюджет проекту 5000 гривень", "Тестування почнеться наступного тижня",
                          "Обговорили звіт"};
    struct Case {
        const char* name;
        std::size_t agreedCount;
        std::size_t otherCount;
        std::optional<std::string> meetingType;
        std::size_t decisions;
    };
    // With one agreed and two other points, a move would leave two, so all three stay. With two
    // and three, the agreed pair moves and three remain. The interview cases repeat those numbers,
    // so the meeting type alone makes the difference.
    const std::vector<Case> cases = {
        {"only 2 would remain", 1, 2, std::nullopt, 0},
        {"3 remain", 2, 3, std::nullopt, 2},
        {"an interview keeps its main points", 2, 3, "Interview", 0},
        {"so does a Ukrainian one", 2, 3, "Співбесіда", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SummaryTextParser::Result parsed;
        parsed.meetingType = c.meetingType;
        for (std::size_t i = 0; i < c.agreedCount; ++i) parsed.draft.highlights.push_back(distinctPoint(agreed[i], {4}));
        for (std::size_t i = 0; i < c.otherCount; ++i) parsed.draft.highlights.push_back(distinctPoint(others[i], {3}));
        // A next step is given so that an empty list does not set off the agreements question,
        // whose answer could add points.
        parsed.draft.actions = {distinctPoint("Надіслати договір клієнту", {2})};
        const MeetingSummary summary = assemble(parsed);
        EXPECT_EQ(summary.decisions.size(), c.decisions);
        // Every point is either moved or kept: what the decisions gain is exactly what the
        // overview loses.
        EXPECT_EQ(summary.overviewPoints->size(), c.agreedCount + c.otherCount - c.decisions);
    }
}

// A decision that says something still has to be done is really a next step. It changes lists, and
// the "Треба" that marked it as a task is cut from its text.
TEST_F(AssembleSummaryTest, MovesDecisionsWordedAsTasksToTheNextSteps) {
    SummaryTextParser::Result parsed;
    parsed.draft.highlights = {distinctPoint("Бюджет проекту 5000 гривень", {3})};
    parsed.draft.decisions = {distinctPoint("Треба надіслати договір клієнту", {2}),
                              distinctPoint("Запуск сайту перенесли на травень", {4})};
    const MeetingSummary moved = assemble(parsed);
    EXPECT_EQ(textsOf(moved.actions), (Texts{"Надіслати договір клієнту"}));
    EXPECT_EQ(textsOf(moved.decisions), (Texts{"Запуск сайту перенесли на травень"}));

    // Now the step is already in the list while the decisions are unchanged, so the moved one
    // would be a repeat.
    parsed.draft.actions = {distinctPoint("Надіслати договір клієнту", {2})};
    const MeetingSummary repeated = assemble(parsed);
    EXPECT_EQ(textsOf(repeated.actions), (Texts{"Надіслати договір клієнту"}));
    // The id shows which of the two survived: the step that was there first, not the one made from
    // the decision.
    EXPECT_EQ(repeated.actions[0].id, parsed.draft.actions[0].id);
}

// Three repairs meet here, and only one needs the model: the placeholder owner and the farewell
// are handled without a call, while the first-person step is sent for rewriting.
TEST_F(AssembleSummaryTest, MendsTheWordingOfNextSteps) {
    SummaryTextParser::Result parsed;
    parsed.draft.actions = {distinctPoint("Хтось має перевірити звіт", {5}),
                            distinctPoint("Я підготую кошторис для Олега", {6}),
                            distinctPoint("Попрощатися з клієнтом", {10})};
    // Assigning a new script also clears the record of earlier questions. It has to happen before
    // assemble(), which takes its call from this object.
    model = testing::ScriptedModelCall({"Підготувати кошторис для Олега"});
    const MeetingSummary summary = assemble(parsed);
    // The placeholder owner goes, the first-person step is rewritten, the farewell is no step.
    EXPECT_EQ(textsOf(summary.actions), (Texts{"Має перевірити звіт", "Підготувати кошторис для Олега"}));
    // A rewrite replaces the text and keeps the point, so whatever refers to the step by id still
    // finds it.
    EXPECT_EQ(summary.actions[1].id, parsed.draft.actions[1].id);
    EXPECT_EQ(callsWith(nextStepRewritePrompt(false)), 1u);
}

// The list is not empty at the start: the farewell is its one entry and is dropped first. The
// question therefore has to come after the cleaning, or this summary would end up without next
// steps.
TEST_F(AssembleSummaryTest, AsksWhatWasAgreedWhenNoNextStepIsLeft) {
    SummaryTextParser::Result parsed;
    parsed.draft.highlights = {distinctPoint("Бюджет проекту 5000 гривень", {3})};
    parsed.draft.actions = {distinctPoint("Попрощатися з клієнтом", {10})};
    model = testing::ScriptedModelCall({"- Надіслати договір клієнту (1:00)"});
    const MeetingSummary summary = assemble(parsed);
    ASSERT_EQ(model.asked.size(), 1u);
    EXPECT_EQ(model.asked[0].system, agreementsPrompt(false));
    // The full stop comes from the cleaning of the model's answer; steps that arrive in the parsed
    // lists get none, as the other tests show.
    EXPECT_EQ(textsOf(summary.actions), (Texts{"Надіслати договір клієнту."}));
}

// Talk about sharing the screen says nothing about the meeting's subject, so it goes from main
// points, decisions and next steps alike. A question is kept as it was asked, even with the same
// words.
TEST_F(AssembleSummaryTest, DropsSmallTalkFromEveryListButTheQuestions) {
    SummaryTextParser::Result parsed;
    const std::string screen = "Поділитися екраном на наступній зустрічі";
    parsed.draft.highlights = {distinctPoint(screen, {9}), distinctPoint("Бюджет проекту 5000 гривень", {3})};
    parsed.draft.decisions = {distinctPoint("Вирішили поділитися екраном", {9}),
                              distinctPoint("Учасники привіталися й почали", {1})};  // the opening of a long call
    // The English phrase is caught as well, though the rest of the summary is Ukrainian.
    parsed.draft.actions = {distinctPoint("Share the screen next time", {9}), distinctPoint("Надіслати договір", {2})};
    parsed.draft.questions = {distinctPoint(screen + "?", {9})};
    const MeetingSummary summary = assemble(parsed);
    EXPECT_EQ(textsOf(*summary.overviewPoints), (Texts{"Бюджет проекту 5000 гривень"}));
    EXPECT_TRUE(summary.decisions.empty());
    EXPECT_EQ(textsOf(summary.actions), (Texts{"Надіслати договір"}));
    EXPECT_EQ(textsOf(summary.questions), (Texts{screen + "?"}));
}

// One fact should be shown once, and the next step is the place that wins. Decisions give way
// whenever they repeat a step; main points do so only while at least two are left.
TEST_F(AssembleSummaryTest, DropsRepeatsOfNextStepsFromDecisionsAndMainPoints) {
    SummaryTextParser::Result parsed;
    parsed.draft.decisions = {distinctPoint("Було вирішено надіслати договір клієнту", {2}),
                              distinctPoint("Дизайн погодили з клієнтом", {7})};
    parsed.draft.actions = {distinctPoint("Надіслати договір клієнту", {2})};
    parsed.draft.highlights = {distinctPoint("Надіслати договір клієнту сьогодні", {2}),
                               distinctPoint("Бюджет проекту 5000 гривень", {3})};
    // Two main points, one repeating the step: it stays, or only one would remain.
    MeetingSummary summary = assemble(parsed);
    EXPECT_EQ(textsOf(summary.decisions), (Texts{"Дизайн погодили з клієнтом"}));
    EXPECT_EQ(summary.overviewPoints->size(), 2u);

    // A third main point makes room: without the repeat two still remain, so this time it is
    // dropped.
    parsed.draft.highlights.push_back(distinctPoint("Запуск сайту переносимо на травень", {4}));
    summary = assemble(parsed);
    EXPECT_EQ(textsOf(*summary.overviewPoints),
              (Texts{"Бюджет проекту 5000 гривень", "Запуск сайту переносимо на травень"}));
}

TEST_F(AssembleSummaryTest, KeepsADecisionThatStatesANumberItsLikeliestStepDoesNot) {
    // Few of the decision's stems are the step's, but all of the step's are the
    // decision's: then the numbers, as written, decide.
    const std::vector<std::pair<std::string, bool>> cases = {{"15", false}, {"16", true}};
    for (const auto& [number, kept] : cases) {
        SCOPED_TRACE(number);
        SummaryTextParser::Result parsed;
        // The decision names the 15th. A step with the same date says everything that matters and
        // the decision goes; a step with the 16th does not state that date, so dropping the
        // decision would lose it.
        parsed.draft.decisions = {
            distinctPoint("Вирішили перенести запуск нового сайту компанії з дизайном на 15 травня", {4})};
        parsed.draft.actions = {distinctPoint("Перенести запуск сайту на " + number + " травня", {4})};
        const MeetingSummary summary = assemble(parsed);
        EXPECT_EQ(summary.decisions.size(), kept ? 1u : 0u);
    }
}

// Nine points arrive latest first, which separates the two rules: the order must come from the
// cited segments, and the limit must not simply cut off the end of the call.
TEST_F(AssembleSummaryTest, OrdersMainPointsByTimeAndKeepsSevenAtMost) {
    SummaryTextParser::Result parsed;
    const Texts texts = {"Учасники обговорили договір", "Розглянули бюджет проекту", "Запуск сайту перенесли",
                         "Обговорили звіт команди",     "Кошторис для Олега готують", "Дизайн погодили",
                         "Тестування стартує скоро",    "Говорили про зустріч",       "Подякували клієнтові"};
    // The index counts down from 8 to 0, and the test before the decrement keeps the unsigned
    // value from wrapping. Text i cites segment i + 2, so the sources are segments 2 to 10, from
    // 60 seconds on, past the opening talk.
    for (std::size_t i = texts.size(); i-- > 0;) {
        parsed.draft.highlights.push_back(distinctPoint(texts[i], {static_cast<std::int64_t>(i + 2)}));
    }
    parsed.draft.actions = {distinctPoint("Надіслати договір клієнту", {2})};
    const MeetingSummary summary = assemble(parsed);
    // The survivors are spread over the call, with the first and the last among them. The expected
    // indexes equal i * 8 / 6 rounded down for i from 0 to 6: 0, 1, 2, 4, 5, 6 and 8.
    EXPECT_EQ(textsOf(*summary.overviewPoints),
              (Texts{texts[0], texts[1], texts[2], texts[4], texts[5], texts[6], texts[8]}));
    // The overview is the kept points joined by blank lines, so it has to follow the same choice
    // and order as the list.
    EXPECT_EQ(summary.overview, texts[0] + "\n\n" + texts[1] + "\n\n" + texts[2] + "\n\n" + texts[4] + "\n\n" +
                                    texts[5] + "\n\n" + texts[6] + "\n\n" + texts[8]);
}

// Points may pick up the language of the talk instead of the summary's. The check depends on the
// summary's language: the same Russian point is translated for a Ukrainian summary and left as it
// is for an English one.
TEST_F(AssembleSummaryTest, PutsRussianLookingPointsOfAUkrainianSummaryIntoUkrainian) {
    SummaryTextParser::Result parsed;
    parsed.draft.highlights = {distinctPoint("Обсудили бюджет проекта", {3})};
    parsed.draft.actions = {distinctPoint("Надіслати договір клієнту", {2})};
    model = testing::ScriptedModelCall({"Обговорили бюджет проекту"});
    EXPECT_EQ(textsOf(*assemble(parsed).overviewPoints), (Texts{"Обговорили бюджет проекту"}));
    // One Russian-looking point means one translation call; the step already reads as Ukrainian
    // and costs none.
    EXPECT_EQ(callsWith(agreementsTranslationPrompt(false)), 1u);

    // An English summary never asks; a Ukrainian one whose points read Ukrainian neither.
    model = testing::ScriptedModelCall();
    run.language = "en";
    EXPECT_EQ(textsOf(*assemble(parsed).overviewPoints), (Texts{"Обсудили бюджет проекта"}));
    run.language = "uk";
    parsed.draft.highlights = {distinctPoint("Обговорили бюджет проекту", {3})};
    assemble(parsed);
    EXPECT_TRUE(model.asked.empty());
}

TEST_F(AssembleSummaryTest, AssemblesTheSummaryFromTheLists) {
    SummaryTextParser::Result parsed;
    parsed.draft.highlights = {distinctPoint("Бюджет проекту 5000 гривень", {3}),
                               distinctPoint("Запуск сайту переносимо на травень", {4})};
    parsed.draft.actions = {distinctPoint("Надіслати договір клієнту", {2})};
    parsed.draft.questions = {distinctPoint("Хто тестує сайт?", {8})};
    parsed.omitted = 2;
    // An empty meeting type means that none was found and must come out as no value, not as an
    // empty string.
    parsed.meetingType = "";
    // Gaps are passed through from the run, as are the text revision, the model's id and the time
    // of generation. That time comes from run.now, which lets the test expect an exact date.
    run.gaps = {{300, 600}};
    const MeetingSummary summary = assemble(parsed);
    EXPECT_EQ(summary.overview, "Бюджет проекту 5000 гривень\n\nЗапуск сайту переносимо на травень");
    EXPECT_EQ(summary.omittedPointCount, 2);
    EXPECT_EQ(summary.gaps, (std::vector<SummaryGap>{{300, 600}}));
    EXPECT_EQ(summary.meetingType, std::nullopt);
    EXPECT_EQ(summary.textRevision, 3);
    EXPECT_EQ(summary.generatedAt, Date{5000});
    EXPECT_EQ(summary.modelID, "gemma-4-e2b-4bit");
    // Whole points are compared here, not just their texts, so the questions have to pass through
    // unchanged.
    EXPECT_EQ(summary.questions, parsed.draft.questions);
    EXPECT_EQ(summary.editedAt, std::nullopt);

    parsed.meetingType = "Нарада";
    EXPECT_EQ(assemble(parsed).meetingType, "Нарада");
}

// With empty lists the agreements question is the last chance to find a point. Its call fails for
// want of an answer, yet that failure must not be what the caller sees: the error reports an empty
// summary at the summary stage.
TEST_F(AssembleSummaryTest, FailsWhenNoPointIsLeft) {
    try {
        assemble({});
        FAIL() << "expected the empty-summary failure";
    } catch (const LocalAIError& error) {
        EXPECT_EQ(error.kind(), LocalAIError::Case::summaryFailure);
        EXPECT_EQ(error.diagnostic(),
                  (SummaryDiagnostic{SummaryFailureCode::empty, SummaryDiagnosticStage::summary, std::nullopt}));
    }
    EXPECT_EQ(callsWith(agreementsPrompt(false)), 1u);  // the agreements pass found nothing either
}

// Four parts with three agreed steps each give twelve candidates for eight places. The notes are
// handed over last part first, so a limit applied before sorting would keep the wrong eight.
TEST(AssembleSummaryFromNotes, TakesAtMostEightAgreedStepsFromTheNotesInTimeOrder) {
    const Texts steps = {"Надіслати кошторис бухгалтерії", "Перевірити договір з юристом",
                         "Оновити презентацію продукту",   "Сплатити рахунок постачальника",
                         "Намалювати макет головної сторінки", "Написати звіт про продажі",
                         "Скласти план запуску",           "Підготувати бриф дизайнерам",
                         "Записати сценарій відео",        "Провести опитування клієнтів",
                         "Затвердити бюджет маркетингу",   "Узгодити графік відпусток"};
    SummaryRun run;
    run.language = "uk";
    std::vector<std::string> notes;
    for (std::size_t part = 0; part < 4; ++part) {
        run.parts.emplace_back();
        std::string note = "Частина:\n- Обговорили роботу\nДомовленості:";
        for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t k = part * 3 + j;
            const double start = 300.0 * double(part) + 60.0 * double(j + 1);
            // Each segment says its step in the transcript at the very time the note gives. For
            // part 2 and j = 1 the start is 300 * 2 + 60 * 2 = 720 seconds, written as "12:00";
            // starts are whole minutes, so ":00" is exact.
            const TranscriptSegment segment = line(std::int64_t(k + 1), start, start + 10, "Отже, треба " +
                                                   Text::lowercased(steps[k]) + ".");
            run.segments.push_back(segment);
            run.parts.back().push_back(segment);
            note += "\n- " + steps[k] + " (" + std::to_string(int(start) / 60) + ":00)";
        }
        notes.push_back(note);
    }
    // Whatever order the notes come in, the steps found there are kept in the order of time.
    run.notes.assign(notes.rbegin(), notes.rend());
    FakeLanguageRecognizer recognizer;
    testing::ScriptedModelCall model;
    SummaryTextParser::Result parsed;
    // The parsed answer has a main point but no next step, which leaves that list to be filled
    // from the notes.
    parsed.draft.highlights = {distinctPoint("Обговорили роботу команди", {1})};

    const MeetingSummary summary = assembleSummary(parsed, run, model.call(), recognizer);
    Texts expected;
    // The first eight in time are those of parts 0 and 1 and two of part 2, each with the full
    // stop that cleaning adds.
    for (std::size_t k = 0; k < 8; ++k) expected.push_back(steps[k] + ".");
    EXPECT_EQ(textsOf(summary.actions), expected);
}

}  // namespace
}  // namespace tovira
