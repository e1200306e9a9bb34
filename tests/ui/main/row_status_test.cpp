/*
 * Checks the line under a meeting's title in the list: which status the row gets, and how its
 * detail text is put together. The fixture builds a meeting from a stage and an optional spoken
 * line, and the tests pass it to rowStatus or rowDetail together with a calendar. A ready status
 * carries the same detail text that rowDetail returns, so the first tests settle the choice of
 * status and the later ones the wording. The last test covers the plural forms that the counts in
 * that text depend on.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "models/local_ai_error.h"
#include "records/meeting.h"
#include "ui/main/row_detail.h"
#include "ui/main/row_status.h"

namespace tovira {
namespace {

using Status = MeetingListContent::Status;
using Kind = Status::Kind;

class RowStatusTest : public ::testing::Test {
protected:
    // 14:05 in Kyiv, 32 minutes long.
    Meeting meeting(ProcessingStage stage, bool withSegments = false) const {
        Meeting m = Meeting::create("Планування", calendar.date({.year = 2026, .month = 12, .day = 15, .hour = 14, .minute = 5}));
        // 31 minutes and 20 seconds. The expected text is 32 хв, so a started minute counts as a
        // whole one; rounding to the nearest would give 31.
        m.duration = 31 * 60 + 20;
        m.stage = stage;
        // One line is enough: the status depends on whether there are segments, not on how many.
        if (withSegments) m.segments.push_back(TranscriptSegment{.start = 0, .end = 2, .text = "Привіт"});
        return m;
    }

    // The points are left default-constructed, because the detail text uses only how many there
    // are.
    static MeetingSummary summary(int decisions, int steps) {
        MeetingSummary s;
        s.decisions.resize(static_cast<std::size_t>(decisions));
        s.actions.resize(static_cast<std::size_t>(steps));
        s.questions.resize(3);  // never counted
        return s;
    }

    // The date is built and formatted with the same calendar, so 14:05 comes back as 14:05
    // whatever zone the test machine is in.
    Calendar calendar{"uk_UA", "Europe/Kyiv"};
};

// The groups of cases follow the order of precedence. The meeting being worked on shows its work,
// even if it is stored as failed. Next, a meeting with segments is ready at whatever stage it
// stopped. Only without segments does the stage decide: failed and cancelled ask for attention,
// waitingForSpeechModel names the model, and the others wait for processing, even a meeting stored
// as ready.
TEST_F(RowStatusTest, QueueWorkSpeechModelWaitAndAttentionFollowTheRulesInOrder) {
    using enum ProcessingStage;
    struct Case {
        ProcessingStage stage;
        bool withSegments;
        bool current;
        Status expected;
    };
    const std::string detail = "14:05 · 32 хв";
    const std::vector<Case> cases{
        {summarizing, true, true, Status::working("Складаємо підсумок…")},
        {transcribing, false, true, Status::working("Розпізнаємо текст…")},
        // The queue holds it before saving a new stage.
        {saved, false, true, Status::working("Розпізнаємо текст…")},
        {failed, true, true, Status::working("Розпізнаємо текст…")},
        // The summary failed: the conversation is there.
        {failed, true, false, Status::ready(detail)},
        {cancelled, true, false, Status::ready(detail)},
        {waitingForSpeechModel, true, false, Status::ready(detail)},
        {ready, true, false, Status::ready(detail)},
        {cancelled, false, false, Status::attention("Потрібна увага")},
        {failed, false, false, Status::attention("Потрібна увага")},
        {waitingForSpeechModel, false, false, Status::waiting("Чекає на модель")},
        {recording, false, false, Status::waiting("Чекає на обробку")},
        {interrupted, false, false, Status::waiting("Чекає на обробку")},
        {saved, false, false, Status::waiting("Чекає на обробку")},
        {transcribing, false, false, Status::waiting("Чекає на обробку")},
        {waitingForSummaryModel, false, false, Status::waiting("Чекає на обробку")},
        {summarizing, false, false, Status::waiting("Чекає на обробку")},
        {processingPaused, false, false, Status::waiting("Чекає на обробку")},
        {ready, false, false, Status::waiting("Чекає на обробку")},
    };
    for (const Case& c : cases) {
        const Meeting m = meeting(c.stage, c.withSegments);
        // A row that isn't current gets another meeting's id instead of no id, so the row has to
        // compare ids and not just see that something is being processed.
        const std::optional<Uuid> current = c.current ? std::optional(m.id) : std::optional(Uuid::random());
        EXPECT_EQ(rowStatus(m, current, calendar), c.expected)
            << storedName(c.stage) << (c.withSegments ? " with segments" : "") << (c.current ? " current" : "");
    }
}

// Failed without segments normally means attention. The no-speech message turns that into ready
// with a suffix, and the message is taken from LocalAIError so that the test follows its wording.
TEST_F(RowStatusTest, AMeetingNobodySpokeInIsReadyOnlyWithTheNoSpeechError) {
    Meeting silent = meeting(ProcessingStage::failed);
    silent.errorMessage = LocalAIError::noSpeech().description();
    EXPECT_EQ(rowStatus(silent, std::nullopt, calendar), Status::ready("14:05 · 32 хв · без мовлення"));

    // Differs from the silent meeting in the message alone, so the message is what decides.
    Meeting broken = silent;
    broken.errorMessage = "Модель не завантажилась.";
    EXPECT_EQ(rowStatus(broken, std::nullopt, calendar), Status::attention("Потрібна увага"));
}

// A zero count is left out together with its comma, and with both at zero the separator goes too.
// Each summary here also holds three questions, which must not show up in any of the texts.
TEST_F(RowStatusTest, TheDetailCountsDecisionsAndStepsButLeavesOutZerosAndQuestions) {
    Meeting m = meeting(ProcessingStage::ready, true);
    EXPECT_EQ(rowDetail(m, calendar), "14:05 · 32 хв");
    m.summary = summary(2, 5);
    EXPECT_EQ(rowDetail(m, calendar), "14:05 · 32 хв · 2 рішення, 5 кроків");
    m.summary = summary(0, 1);
    EXPECT_EQ(rowDetail(m, calendar), "14:05 · 32 хв · 1 крок");
    m.summary = summary(1, 0);
    EXPECT_EQ(rowDetail(m, calendar), "14:05 · 32 хв · 1 рішення");
    m.summary = summary(0, 0);
    EXPECT_EQ(rowDetail(m, calendar), "14:05 · 32 хв");
}

TEST_F(RowStatusTest, TheTimeFollowsTheCalendarsLocaleAndZone) {
    const Meeting m = meeting(ProcessingStage::ready, true);
    // Kyiv is two hours ahead of UTC in December, so 14:05 there is 12:05.
    EXPECT_EQ(rowDetail(m, Calendar("uk_UA", "UTC")), "12:05 · 32 хв");
    const std::string english = rowDetail(m, Calendar("en_US", "Europe/Kyiv"));
    // The time and the PM mark are checked apart, so the test doesn't depend on which kind of
    // space the locale data puts between them.
    EXPECT_EQ(english.substr(0, 4), "2:05") << english;
    EXPECT_NE(english.find("PM"), std::string::npos) << english;
}

// The last two digits choose the form: an ending in 1 except 11, an ending in 2 to 4 except 12 to
// 14, and the rest. So 101 takes the form of 1, but 111 that of 5. Decisions are spelled alike for
// 1 and 2, so only the steps tell those two forms apart.
TEST(CountTextTest, WordsFollowTheUkrainianPluralRule) {
    struct Case {
        int count;
        std::string decisions;
        std::string steps;
    };
    const std::vector<Case> cases{
        {1, "1 рішення", "1 крок"},         {2, "2 рішення", "2 кроки"},         {4, "4 рішення", "4 кроки"},
        {5, "5 рішень", "5 кроків"},        {11, "11 рішень", "11 кроків"},      {12, "12 рішень", "12 кроків"},
        {14, "14 рішень", "14 кроків"},     {21, "21 рішення", "21 крок"},       {22, "22 рішення", "22 кроки"},
        {111, "111 рішень", "111 кроків"},  {112, "112 рішень", "112 кроків"},   {101, "101 рішення", "101 крок"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decisionCountText(c.count), c.decisions);
        EXPECT_EQ(stepCountText(c.count), c.steps);
    }
}

}  // namespace
}  // namespace tovira
