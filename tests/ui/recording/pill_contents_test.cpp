/*
 * Checks what the recording pill says and does in its four modes: offering, ended, asking and
 * recording. The text and bar helpers are tested as plain functions. The contents are shown in a
 * view tree over the fixture's recorder and fake call offers, so that pressing a button found by
 * its text leads to a recorder state or a written answer to compare. Two tests build
 * RecordingPillContent by hand instead, to choose its problem or question without a recording.
 */
#include <gtest/gtest.h>

#include "ui/recording/pill_fixture.h"
#include "ui/kit/accessibility_reach.h"
#include "ui/kit/kit.h"
#include "ui/recording/live_pill.h"
#include "ui/recording/panel_content.h"
#include "ui/recording/recording_pill_content.h"

namespace tovira {
namespace {

using kit::Query;

DetectedCall browserCall(std::optional<std::string> service) {
    return {.id = 7, .app = "org.mozilla.firefox", .appName = "Firefox", .isBrowser = true, .service = service};
}
// Has no service and is not a browser, so texts about it fall back to the application's name.
const DetectedCall zoomCall{.id = 3, .app = "us.zoom.xos", .appName = "Zoom", .isBrowser = false};

TEST(CallPlaceTest, NamesTheMeetingSiteTheBrowserOrTheApplication) {
    EXPECT_EQ(callPlace(browserCall("Google Meet")), "у Google Meet");
    EXPECT_EQ(callPlace(browserCall(std::nullopt)), "у браузері");
    EXPECT_EQ(callPlace(zoomCall), "у Zoom");
    EXPECT_EQ(callEndedText(zoomCall), "Дзвінок у Zoom завершився. Зупинити запис?");
}

TEST(PillBarsTest, FiveBarsFromSilenceToFullLevel) {
    // Missing levels are filled with zeros on the left, which keeps the newest at the right; of a
    // longer list, the last five remain.
    EXPECT_EQ(RecordingPillContent::barValues({0.5F, 1.0F}), (std::vector<float>{0, 0, 0, 0.5F, 1.0F}));
    std::vector<float> many(80, 0.1F);
    many.back() = 0.9F;
    EXPECT_EQ(RecordingPillContent::barValues(many), (std::vector<float>{0.1F, 0.1F, 0.1F, 0.1F, 0.9F}));
    EXPECT_DOUBLE_EQ(RecordingPillContent::barHeight(0), 4);
    // The level is squared before it is scaled: 4 + 14 × 0.25 = 7.5.
    EXPECT_DOUBLE_EQ(RecordingPillContent::barHeight(0.5F), 7.5);
    EXPECT_DOUBLE_EQ(RecordingPillContent::barHeight(1), 18);
    // Each moment takes the louder side: 0.6 of the others first, then 0.7 of the user.
    EXPECT_EQ(LivePill::levels({{.me = 0.2F, .others = 0.6F}, {.me = 0.7F, .others = 0.1F}}),
              (std::vector<float>{0.6F, 0.7F}));
}

class PillContentsTest : public testing::RecorderTest {
protected:
    // Lays the view out twice: the fitting size is asked of a tree already updated at a roomy
    // size, and the second update places the views at the final one. Tooltip points and frames in
    // the tests refer to that final size.
    kit::ViewTree& show(kit::View view) {
        tree = std::make_unique<kit::ViewTree>([view] { return view; }, measurer, main);
        tree->setSize({500, 300});
        tree->update();
        // Sized to its content, as the panel is.
        tree->setSize(tree->fittingSize());
        tree->update();
        return *tree;
    }
    kit::ViewTree& show(RecordingPillMode mode) { return show(PanelContent{mode, &recorder, &calls}); }
    bool has(const std::string& text) { return tree->find(Query::text(text)).has_value(); }
    // A missing button fails the test but returns only from this helper, so the caller's next
    // lines still run.
    void press(const std::string& text) {
        const auto button = tree->find(Query::text(text));
        ASSERT_TRUE(button) << text;
        EXPECT_TRUE(button->press());
    }

    // Belongs to the derived class, so it is destroyed before the recorder, the offers and the
    // queue that its content uses.
    std::unique_ptr<kit::ViewTree> tree;
};

// A screen reader reaches every control and marked view of each of the
// pill's contents.
TEST_F(PillContentsTest, EveryMarkedViewOfEachContentReachesTheReader) {
    for (const RecordingPillMode& mode : {RecordingPillMode::offer(zoomCall), RecordingPillMode::ended(zoomCall),
                                          RecordingPillMode::asking(zoomCall), RecordingPillMode::recording()}) {
        show(mode);
        EXPECT_EQ(kit::testing::joinedLines(kit::testing::unreachedByReader(*tree)), "") << int(mode.what);
    }
}

TEST_F(PillContentsTest, TheOfferCardNamesTheSiteAndOffersNeverForTheBrowser) {
    // The site and the application differ on purpose: the question names Zoom, while the refusal
    // names Firefox, the application it would apply to.
    show(RecordingPillMode::offer(browserCall("Zoom")));
    EXPECT_TRUE(has("Схоже, почався дзвінок у Zoom"));
    EXPECT_TRUE(has("Записати"));
    EXPECT_TRUE(has("Не зараз"));
    EXPECT_TRUE(has("Не пропонувати для Firefox"));
    EXPECT_DOUBLE_EQ(tree->fittingSize().width, 330);
}

TEST_F(PillContentsTest, TheEndedCardHasTwoAnswersAndKeepingForgetsTheEndedCall) {
    // Gives keepRecording() of the fake an ended call to clear; the check below reads the "keep"
    // it writes down.
    calls.ended_.set(zoomCall);
    show(RecordingPillMode::ended(zoomCall));
    EXPECT_TRUE(has("Дзвінок у Zoom завершився. Зупинити запис?"));
    EXPECT_TRUE(has("Зупинити"));
    EXPECT_FALSE(tree->find(Query::text("Не пропонувати для Zoom")));
    // The mode was fixed when the card was shown, so the card stays after this answer and its
    // other button can still be pressed.
    press("Продовжити");
    EXPECT_EQ(calls.answers, std::vector<std::string>{"keep"});
    // Nothing records: stopping does nothing.
    press("Зупинити");
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.isStarting().get());
}

TEST_F(PillContentsTest, NotNowDeclinesTheCallOnTheCardAndNeverStopsOffersForItsApplication) {
    show(RecordingPillMode::offer(zoomCall));
    press("Не зараз");
    show(RecordingPillMode::offer(browserCall("Google Meet")));
    press("Не пропонувати для Firefox");
    // Declining carries the id of the one call, while refusing offers carries the application's
    // identifier, not its shown name.
    EXPECT_EQ(calls.answers, (std::vector<std::string>{"decline 3", "disallow org.mozilla.firefox"}));
}

TEST_F(PillContentsTest, RecordStartsOnceAndTheStartedRecordingShowsTheLivePill) {
    show(RecordingPillMode::offer(zoomCall));
    press("Записати");
    // Starting finishes later, through the main queue, so this state is visible until the queue is
    // served.
    EXPECT_TRUE(recorder.isStarting().get());
    press("Записати");  // ignored while starting
    until([&] { return !recorder.isStarting().get(); });
    ASSERT_TRUE(recorder.isRecording());

    show(RecordingPillMode::recording());
    const auto stop = tree->find(Query::label("Зупинити запис"));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->help(), "Зупинити запис");
    EXPECT_EQ(tree->tooltip({20, 20}), "Йде запис. Натисніть, щоб відкрити Tovira");
    EXPECT_DOUBLE_EQ(tree->fittingSize().height, 40);

    EXPECT_TRUE(stop->press());
    EXPECT_FALSE(recorder.isRecording());
    tree->update();
    // The live pill draws nothing once the recording stopped.
    EXPECT_FALSE(tree->find(Query::label("Зупинити запис")));
    // Stopping leaves work that comes back through the main queue. The wait ends when the
    // recording is queued or the store holds no meeting.
    until([&] { return !queued.empty() || store.meetings()->empty(); });
}

TEST_F(PillContentsTest, TheFirstProblemGivesTheMarkAndTheTooltip) {
    show(RecordingPillContent{.startedAt = clock.now(),
                              .levels = {},
                              .problem = RecordingProblem::othersNotHeard,
                              .question = std::nullopt,
                              .stop = [] {}});
    EXPECT_EQ(tree->tooltip({20, 20}), "Інші застосунки грають звук, але Tovira його не чує.");
}

TEST_F(PillContentsTest, TheQuestionBelowTheLiveLineStopsOrKeeps) {
    int stops = 0;
    int keeps = 0;
    show(RecordingPillContent{.startedAt = clock.now(),
                              .levels = {},
                              .problem = std::nullopt,
                              .question = CallQuestion{zoomCall, [&] { ++stops; }, [&] { ++keeps; }},
                              .stop = [] {}});
    EXPECT_DOUBLE_EQ(tree->fittingSize().width, 330);
    EXPECT_GT(tree->fittingSize().height, 40);
    // The stop button is pushed to the right edge of the wide pill.
    EXPECT_NEAR(tree->find(Query::label("Зупинити запис"))->frame().maxX(), 330 - 6, 1e-9);
    press("Продовжити");
    // Must reach the question's button, not the pill's own stop button, whose callback here does
    // nothing; the count of one shows which was pressed.
    press("Зупинити");
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(keeps, 1);
}

}  // namespace
}  // namespace tovira
