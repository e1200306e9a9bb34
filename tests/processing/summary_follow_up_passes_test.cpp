/*
 * Checks the short extra model calls that mend a summary: asking what was agreed, rewording
 * first-person steps and translating Russian-looking points. A scripted model supplies the answers
 * and records the prompts, so tests see both what was asked and what was made of the reply. The
 * rewording and translation passes return a table from point id to new text, which is applied to
 * the draft separately. A failed call or an unusable reply costs only its own improvement: the
 * text from before stays, or nothing is added.
 */
#include "processing/summary_follow_up_passes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_language_recognizer.h"
#include "processing/scripted_model_call.h"
#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;
using testing::textsOf;
using ScriptedCall = testing::ScriptedModelCall;
using Texts = std::vector<std::string>;

// Replacement tables are keyed by id, so points sharing one id would also share one rewrite. The
// random ids keep them apart.
SummaryPoint point(std::string text) { return testing::distinctPoint(std::move(text)); }

TEST(FollowUpPrompts, AreTheTextsTheModelWasTunedOn) {
    // Their sizes in bytes of UTF-8 guard the exact wording against slips.
    EXPECT_EQ(agreementsPrompt(false).size(), 1142u);
    // A Cyrillic letter takes two bytes and a Latin one takes one, so these sizes are not
    // character counts. A deliberate change to a prompt has to bring its new size here.
    EXPECT_EQ(agreementsPrompt(true).size(), 698u);
    EXPECT_EQ(agreementsTranslationPrompt(false).size(), 501u);
    EXPECT_EQ(agreementsTranslationPrompt(true).size(), 170u);
    EXPECT_EQ(nextStepRewritePrompt(false).size(), 568u);
    EXPECT_EQ(nextStepRewritePrompt(true).size(), 313u);
    EXPECT_TRUE(agreementsPrompt(false).ends_with("напиши лише: немає"));
    EXPECT_TRUE(nextStepRewritePrompt(true).find("without \"I\" or \"we\"") != std::string::npos);
}

class AgreedStepsTest : public ::testing::Test {
protected:
    // The model stays with the caller, who can look at the recorded questions afterwards.
    std::vector<SummaryPoint> steps(ScriptedCall& model, std::string_view language = "uk") {
        return agreedSteps(lastPart, language, model.call(), recognizer);
    }

    // The times matter as much as the words: answers cite 5:00 and 5:20, which are the starts of
    // these segments at 300 and 320 seconds.
    std::vector<TranscriptSegment> lastPart = {
        line(7, 300, 310, "Добре, я надішлю договір клієнту до п'ятниці."),
        line(8, 320, 330, "А я перевірю рахунок завтра зранку."),
    };
    FakeLanguageRecognizer recognizer;
};

TEST_F(AgreedStepsTest, AsksTheLastPartWhatWasAgreed) {
    // The answer then counts as being in the summary's own language, so one call is enough.
    recognizer.answerOtherwise("uk");
    ScriptedCall model({"- Надіслати договір клієнту до п'ятниці (5:00)\n- Перевірити рахунок завтра (5:20)"});
    const std::vector<SummaryPoint> found = steps(model);

    ASSERT_EQ(model.asked.size(), 1u);
    EXPECT_EQ(model.asked[0].system, agreementsPrompt(false));
    // The model sees the start time of every line, which is what lets it cite times in its answer.
    // The lines are joined without a line break after the last.
    EXPECT_EQ(model.asked[0].user,
              "Кінець розмови:\n[5:00] Добре, я надішлю договір клієнту до п'ятниці.\n"
              "[5:20] А я перевірю рахунок завтра зранку.");
    EXPECT_EQ(model.asked[0].maxTokens, 220);
    EXPECT_EQ(textsOf(found), (Texts{"Надіслати договір клієнту до п'ятниці.", "Перевірити рахунок завтра."}));
    // The cited 5:00 is 300 seconds, the start of segment 7; the time itself is gone from the
    // step's text.
    EXPECT_EQ(found[0].sourceSegmentIDs, (std::vector<std::int64_t>{7}));
}

TEST_F(AgreedStepsTest, FindsNothingWhenTheModelSaysNothingWasAgreedOrFails) {
    recognizer.answerOtherwise("uk");
    // An honest "none", a failure and a cancellation all end the same way here: no steps, and no
    // exception reaching the caller.
    for (const char* answer : {"немає", "!fail", "!cancel"}) {
        SCOPED_TRACE(answer);
        ScriptedCall model({answer});
        EXPECT_TRUE(steps(model).empty());
        EXPECT_EQ(model.asked.size(), 1u);  // a failed ask is not translated
    }
    ScriptedCall english({"none"});
    EXPECT_TRUE(steps(english, "en").empty());
    // The opening line is 28 characters and a line break, 29 in all.
    EXPECT_EQ(english.asked.at(0).user.substr(0, 29), "The end of the conversation:\n");
    EXPECT_EQ(english.asked.at(0).system, agreementsPrompt(true));
}

// The language of the answer is checked before it becomes steps. When it differs from the
// summary's, a second call translates the whole answer, and source times are restored where lines
// can be paired.
TEST_F(AgreedStepsTest, TranslatesAnAnswerInAnotherLanguage) {
    lastPart = {
        line(7, 300, 310, "Хорошо, отправлю договор клиенту до пятницы."),
        line(8, 320, 330, "А я проверю счёт завтра утром."),
    };
    const std::string russian = "Отправить договор клиенту до пятницы (5:00)\nПроверить счёт завтра (5:20)";
    // The recognizer is told about this exact text, so the answer has to reach it unchanged, with
    // its times and line break.
    recognizer.answer(russian, "ru");
    struct Case {
        const char* name;
        std::string translation;
        Texts steps;
    };
    const std::vector<Case> cases = {
        // A line that lost its time gets that of the line it came from.
        {"as many lines", "Надіслати договір клієнту до пятниці\nПеревірити рахунок завтра (5:20)",
         {"Надіслати договір клієнту до пятниці.", "Перевірити рахунок завтра."}},
        // Other line counts leave the translation as it is, without times.
        {"fewer lines", "Надіслати договір клієнту до пятниці й перевірити рахунок завтра",
         {"Надіслати договір клієнту до пятниці й перевірити рахунок завтра."}},
        // A failed translation leaves the answer as it came.
        {"failed", "!fail", {"Отправить договор клиенту до пятницы.", "Проверить счёт завтра."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers are used up in order: the first goes to the agreements question, the second to
        // the translation.
        ScriptedCall model({russian, c.translation});
        const std::vector<SummaryPoint> found = steps(model);
        ASSERT_EQ(model.asked.size(), 2u);
        EXPECT_EQ(model.asked[1].system, agreementsTranslationPrompt(false));
        // The answer is sent for translation as it came, times included, so that the translation
        // can keep them.
        EXPECT_EQ(model.asked[1].user, russian);
        EXPECT_EQ(model.asked[1].maxTokens, 260);
        EXPECT_EQ(textsOf(found), c.steps);
    }
    {
        ScriptedCall model({russian, "Надіслати договір клієнту до пятниці\nПеревірити рахунок завтра (5:20)"});
        // The first translated line has no time. Both texts have two lines, so it takes 5:00 from
        // the first line of the answer, and that leads to segment 7.
        EXPECT_EQ(steps(model).at(0).sourceSegmentIDs, (std::vector<std::int64_t>{7}));
    }

    // An English summary of a Ukrainian answer is translated into English.
    const std::string ukrainian = "Надіслати договір клієнту до п'ятниці (5:00)";
    recognizer.answer(ukrainian, "uk");
    // What comes of the translation does not matter here, only which prompt asked for it, so a
    // failure will do.
    ScriptedCall model({ukrainian, "!fail"});
    steps(model, "en");
    ASSERT_EQ(model.asked.size(), 2u);
    EXPECT_EQ(model.asked[1].system, agreementsTranslationPrompt(true));
}

// The transcript is what a rewrite is checked against: it holds the names and numbers that a
// reworded step may mention.
class RewordTest : public ::testing::Test {
protected:
    std::vector<TranscriptSegment> segments = {
        line(1, 0, 10, "Я підготую кошторис бюджету проекту завтра, а Олег перевірить."),
        line(2, 20, 30, "Ми надішлемо 3 макети клієнту."),
    };
};

// Five of the six steps are in the first person, in Ukrainian and English, with a straight or a
// curly apostrophe and in either letter case. The second is not, so it is skipped without using up
// one of the four calls.
TEST_F(RewordTest, AsksForTheFirstFourStepsInTheFirstPerson) {
    const std::vector<SummaryPoint> actions = {
        point("Я підготую кошторис"), point("Перевірити рахунок"), point("We'll send the deck"),
        point("ми, як і домовлялись, надішлемо макети"), point("I’ll call the client"), point("Я напишу Олегу"),
    };
    // The answers go to steps 0, 2, 3 and 4. The fifth is there to show that a further call would
    // have been possible.
    ScriptedCall model({"Підготувати кошторис", "Send the deck", "Надіслати макети", "Call the client", "x"});
    const PointReplacements table = rewordFirstPersonSteps(actions, segments, false, model.call());

    ASSERT_EQ(model.asked.size(), 4u);
    EXPECT_EQ(model.asked[0].system, nextStepRewritePrompt(false));
    EXPECT_EQ(model.asked[0].maxTokens, 160);
    EXPECT_EQ(model.asked[3].user, "I’ll call the client");
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.at(actions[0].id), "Підготувати кошторис");
    EXPECT_EQ(table.at(actions[3].id), "Надіслати макети");
    EXPECT_FALSE(table.contains(actions[5].id));  // the fifth keeps its text
}

// A rewrite may change the form of a step but not its content. It is refused if it is still in the
// first person, changes a number, brings in a name not heard in the call or shares too few stems
// with the step.
TEST_F(RewordTest, KeepsOnlyARewriteThatSaysTheSameAsTheAction) {
    const SummaryPoint step = point("Я підготую кошторис бюджету проекту завтра");
    const SummaryPoint numbered = point("Ми надішлемо 3 макети клієнту");
    struct Case {
        const char* name;
        SummaryPoint step;
        std::string answer;
        bool accepted;
    };
    // Numbers are compared as written, so "три" does not stand for 3. Names are matched loosely
    // enough for "Олегу" to be covered by "Олег" in the transcript. A heading, a blank line and a
    // list dash before the answer are passed over.
    const std::vector<Case> cases = {
        {"the action itself", step, "Відповідь:\n\n- Підготувати кошторис бюджету проекту завтра", true},
        {"still first person", step, "Я підготую кошторис бюджету проекту завтра", false},
        {"still first person in capitals", step, "WE prepare the budget", false},
        {"another number", numbered, "Надіслати три макети клієнту", false},
        {"the same number", numbered, "Надіслати 3 макети клієнту", true},
        {"a name nobody said", step, "Підготувати кошторис бюджету разом із Мариною", false},
        {"a name the transcript has", step, "Підготувати кошторис бюджету проекту, показати Олегу", true},
        {"too little in common", step, "Зробити все вчасно", false},
        // Two of the five stems of the step: exactly 0.4.
        {"just enough in common", step, "Підготувати кошторис, таблиці, графіки, звіти, листи", true},
        {"no usable line", step, "Варіанти:", false},
        {"failed", step, "!fail", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCall model({c.answer});
        const PointReplacements table = rewordFirstPersonSteps({c.step}, segments, false, model.call());
        // A refused rewrite leaves no entry in the table, and without one the step keeps its own
        // text.
        EXPECT_EQ(table.contains(c.step.id), c.accepted);
    }
}

// Points are taken from the main points, then decisions, steps and questions. Five look Russian
// before the last question is reached, so the limit of four falls before the questions.
TEST(UkrainianTexts, TranslateTheFirstFourRussianLookingPointsInListOrder) {
    const std::vector<TranscriptSegment> segments = {line(1, 0, 10, "Обсудили бюджет и сроки, отправим письмо.")};
    SummaryDraft draft;
    draft.highlights = {point("Обсудили бюджет"), point("Обговорили терміни")};
    draft.decisions = {point("Решили сократить сроки")};
    draft.actions = {point("Отправить письмо"), point("Созвониться завтра")};
    draft.questions = {point("Что с бюджетом?"), point("Это срочно?")};
    // The second and third replies are no use, the third because of its "ы". They still count
    // towards the limit: no further point is asked about in their place.
    ScriptedCall model({"Обговорили бюджет", "!fail", "Надіслать письмо ы", "Зателефонувати завтра"});

    const PointReplacements table = ukrainianTexts(draft, segments, model.call());

    ASSERT_EQ(model.asked.size(), 4u);
    EXPECT_EQ(model.asked[0].system, agreementsTranslationPrompt(false));
    EXPECT_EQ(model.asked[0].maxTokens, 160);
    EXPECT_EQ((Texts{model.asked[0].user, model.asked[1].user, model.asked[2].user, model.asked[3].user}),
              (Texts{"Обсудили бюджет", "Решили сократить сроки", "Отправить письмо", "Созвониться завтра"}));
    EXPECT_EQ(table.size(), 2u);  // one failed, one still looks Russian
    EXPECT_EQ(table.at(draft.highlights[0].id), "Обговорили бюджет");
    EXPECT_EQ(table.at(draft.actions[1].id), "Зателефонувати завтра");

    // The draft is changed in place. Points are found by id, and those without an entry, such as
    // the step whose translation was refused, stay as they were.
    applyReplacements(draft, table);
    EXPECT_EQ(textsOf(draft.highlights), (Texts{"Обговорили бюджет", "Обговорили терміни"}));
    EXPECT_EQ(textsOf(draft.actions), (Texts{"Отправить письмо", "Зателефонувати завтра"}));
}

}  // namespace
}  // namespace tovira
