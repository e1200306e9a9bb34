// The meeting page among a real call recorder: what it shows of a meeting
// without text, the title it gives the window, and how its playback and a
// recording keep out of each other's way.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "models/local_ai_error.h"
#include "platform/fake/fake_audio_player.h"
#include "platform/fake/fake_pasteboard.h"
#include "ui/meeting/meeting_page.h"
#include "ui/meeting/meeting_page_actions.h"
#include "ui/recording/pill_fixture.h"

namespace tovira::testing {
namespace {

using kit::Query;

// The main window's side of the page: what it was asked.
class FakePageActions final : public MeetingPageActions {
public:
    // Keeps a reference to the store, which therefore has to outlive this object. The requests are
    // only written down: no error is shown and no meeting is deleted, so a test can read what the
    // page asked for.
    explicit FakePageActions(MeetingStore& store) : store_(store) {}
    MeetingStore& store() override { return store_; }
    void setErrorText(std::optional<std::string> text) override { errorText = std::move(text); }
    void setDeleting(std::optional<Uuid> meetingID) override { deleting = meetingID; }
    // The page's menu stays empty; these tests never open it.
    std::vector<kit::MenuItem> menuItems(const Meeting&) override { return {}; }

    std::optional<std::string> errorText;
    std::optional<Uuid> deleting;

private:
    MeetingStore& store_;
};

// Joins the page to the recorder from the base fixture, so a test can start a real recording state
// and watch the page react. The meeting is a plain member: a test changes it and then calls
// showDetail, which builds a new page from it.
class MeetingDetailPageTest : public RecorderTest {
protected:
    // Puts a recording in the meeting's folder before any page is built. One byte will do, since
    // the fake player never decodes it. The stream is a temporary, so the file is closed and
    // written by the end of the statement.
    MeetingDetailPageTest() { std::ofstream(dir / "me.caf") << "x"; }

    void showDetail(bool isProcessing = false) {
        // A new tree each time, so nothing the previous page remembered, such as its player,
        // carries over into the next case.
        tree = std::make_unique<kit::ViewTree>(
            [this, isProcessing] {
                return kit::View(MeetingDetail{.meeting = meeting,
                                               .folder = dir.path(),
                                               .isProcessing = isProcessing,
                                               .recorder = &recorder,
                                               .actions = &actions,
                                               .process = [this] { ++processed; },
                                               .makeAudioPlayer =
                                                   [this] {
                                                       auto owned = std::make_unique<FakeAudioPlayer>();
                                                       // The page owns the player and the test keeps only
                                                       // this pointer, which is valid as long as the page
                                                       // holds on to the player. A later showDetail
                                                       // replaces it if the new page makes one.
                                                       engine = owned.get();
                                                       return owned;
                                                   },
                                               .pasteboard = &pasteboard});
            },
            measurer, main);
        tree->setSize({1000, 700});
        update();
    }
    void update() {
        // Work that the recorder or the player has posted to the main queue must run first;
        // otherwise the tree would be updated from the old state and the checks would see the page
        // as it was.
        main.drain();
        tree->update();
    }
    bool has(const std::string& text) const { return tree->find(Query::text(text)).has_value(); }
    // The player bar's play button and the bookmark's chip, and whether each
    // may play.
    std::vector<std::pair<std::string, bool>> playControls() const {
        std::vector<std::pair<std::string, bool>> found;
        for (const std::string label : {"Відтворити", "Позначка 0:30"}) {
            const auto control = tree->find(Query::label(label));
            // A missing control counts as one that can't play. The playback test first asserts
            // that both can play, so there a later false means a change.
            found.emplace_back(label, control && control->isEnabled());
        }
        return found;
    }

    Meeting meeting = Meeting::create("Планування релізу", Date{800'000'000 - 3600});
    FakePageActions actions{store};
    FakePasteboard pasteboard;
    // Null until a page asks for its player, so the test that needs it asserts this first.
    FakeAudioPlayer* engine = nullptr;
    int processed = 0;
    // Declared last and so destroyed first, before the actions and the pasteboard that the page
    // points to.
    std::unique_ptr<kit::ViewTree> tree;
};

// Until a meeting has lines, the page shows where its processing stands, what
// went wrong, or that nobody spoke, in that order of precedence.
TEST_F(MeetingDetailPageTest, AMeetingWithoutTextShowsItsProcessingItsTroubleOrItsSilence) {
    const std::string queued = "Розпізнаємо текст — у черзі";
    const std::string working = "Розпізнаємо текст…";
    const std::string waiting = "Розпізнавання почнеться, щойно модель завантажиться";
    const std::string noText = "Запис збережено, текст ще не створено.";
    // This message marks a meeting in which nobody spoke. The page recognises it and shows its own
    // view, so the message itself must not appear, unlike that of any other failure.
    const std::string noSpeech = LocalAIError::noSpeech().description();
    // Each case lists what must be absent as well, since two states shown at once would pass a
    // check of the present texts alone. isProcessing wins over the stored stage:
    // waitingForSpeechModel shows the wait for the model, but shows work once processing runs. A
    // failure without a message falls back to the general sentence.
    const struct {
        const char* name;
        ProcessingStage stage;
        std::optional<std::string> error;
        bool isProcessing;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    } cases[] = {
        {"ready, yet no lines", ProcessingStage::ready, std::nullopt, false,
         {"Запис збережено", queued, "Складаємо підсумок"}, {working, waiting, "Обробити запис"}},
        {"saved", ProcessingStage::saved, std::nullopt, false, {queued}, {working}},
        {"waiting for the summary model", ProcessingStage::waitingForSummaryModel, std::nullopt, false, {queued}, {waiting}},
        {"waiting for the speech model", ProcessingStage::waitingForSpeechModel, std::nullopt, false, {waiting}, {queued}},
        {"processed while it waited", ProcessingStage::waitingForSpeechModel, std::nullopt, true,
         {working, "Складаємо підсумок"}, {waiting, queued}},
        {"failed without a message", ProcessingStage::failed, std::nullopt, false,
         {"Потрібна увага", noText, "Обробити запис"}, {queued, "Розмови не чути"}},
        {"failed with a message", ProcessingStage::failed, "Не вдалося розпізнати мовлення.", false,
         {"Потрібна увага", "Не вдалося розпізнати мовлення.", "Обробити запис"}, {noText}},
        {"cancelled", ProcessingStage::cancelled, std::nullopt, false, {"Скасовано", noText, "Обробити запис"},
         {"Потрібна увага"}},
        {"no speech", ProcessingStage::failed, noSpeech, false,
         {"Розмови не чути", "Видалити запис", "Обробити ще раз"}, {"Потрібна увага", noSpeech, queued}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        meeting.stage = c.stage;
        meeting.errorMessage = c.error;
        // The stage and the message have to be set before this call, because the page is built
        // from the meeting as it is now.
        showDetail(c.isProcessing);
        for (const std::string& text : c.shown) EXPECT_TRUE(has(text)) << text;
        for (const std::string& text : c.absent) EXPECT_FALSE(has(text)) << text;
        EXPECT_FALSE(has("Підсумок")) << "no tabs without lines";
    }
}

// A sliding bar is recognised by its geometryReader node. The test compares the two counts instead
// of fixing a number, so other such nodes on the page don't matter: processing must add exactly
// one.
TEST_F(MeetingDetailPageTest, OnlyTheStepBeingWorkedOnSlidesABar) {
    meeting.stage = ProcessingStage::saved;
    showDetail(false);
    const std::size_t still = tree->findAll(Query::kind("geometryReader")).size();
    showDetail(true);
    EXPECT_EQ(tree->findAll(Query::kind("geometryReader")).size(), still + 1);
}

TEST_F(MeetingDetailPageTest, TheTroubleViewsButtonsProcessAgainOrAskToDelete) {
    meeting.stage = ProcessingStage::cancelled;
    showDetail();
    // A cancelled meeting offers processing. A press only runs the callback, so the stage stays
    // cancelled and the test sets the next state itself.
    ASSERT_TRUE(tree->find(Query::text("Обробити запис"))->press());
    EXPECT_EQ(processed, 1);

    meeting.stage = ProcessingStage::failed;
    meeting.errorMessage = LocalAIError::noSpeech().description();
    showDetail();
    ASSERT_TRUE(tree->find(Query::text("Обробити ще раз"))->press());
    // The counter belongs to the fixture and not to the page, so it goes on from 1 after the page
    // is replaced.
    EXPECT_EQ(processed, 2);
    ASSERT_TRUE(tree->find(Query::text("Видалити запис"))->press());
    EXPECT_EQ(actions.deleting, meeting.id) << "the main window asks before it deletes";
}

// The three stages have no segments, so the title must not depend on there being text to show.
TEST_F(MeetingDetailPageTest, TheWindowIsTitledAfterTheMeetingInEveryState) {
    for (ProcessingStage stage : {ProcessingStage::ready, ProcessingStage::failed, ProcessingStage::recording}) {
        meeting.stage = stage;
        showDetail();
        EXPECT_EQ(tree->navigationTitle(), "Планування релізу") << storedName(stage);
    }
}

// Playback is heard by a recording, through the speakers: a recording of any
// meeting pauses it from the moment it starts, and nothing on the page plays
// until the recording has ended.
TEST_F(MeetingDetailPageTest, ARecordingPausesPlaybackFromItsStartAndThePageOffersNoPlayUntilItEnds) {
    meeting.stage = ProcessingStage::ready;
    meeting.duration = 60;
    // The decision below names this segment by its id, 1. The segment's start of 5 seconds is what
    // its button announces as 0:05.
    meeting.segments = {TranscriptSegment{.id = 1, .start = 5, .end = 8, .text = "Почнімо.", .speaker = "me"}};
    meeting.bookmarks = {MeetingBookmark{.id = Uuid::random(), .time = 30}};
    MeetingSummary summary;
    summary.decisions = {SummaryPoint{.id = Uuid::random(), .text = "Реліз у березні", .sourceSegmentIDs = {1}}};
    meeting.summary = summary;
    showDetail();
    ASSERT_NE(engine, nullptr);
    // The fake finishes loading only when told to. The update after it lets the page learn that
    // the player is ready, before the controls are checked.
    engine->completeLoad(60);
    update();
    const std::vector<std::pair<std::string, bool>> allowed{{"Відтворити", true}, {"Позначка 0:30", true}};
    const std::vector<std::pair<std::string, bool>> refused{{"Відтворити", false}, {"Позначка 0:30", false}};
    // Both controls must be usable at first, or finding them disabled later would prove nothing
    // about the recording.
    ASSERT_EQ(playControls(), allowed);
    ASSERT_TRUE(tree->find(Query::label("Відтворити"))->press());
    update();
    ASSERT_TRUE(engine->isPlaying());

    // Starting takes several steps on the main queue, so right after this call the recorder is
    // still starting. The test uses that gap to check that playback stops before the recording has
    // begun.
    recorder.start();
    ASSERT_TRUE(recorder.isStarting().get());
    update();
    EXPECT_FALSE(engine->isPlaying()) << "playback went on while the recording started";
    EXPECT_EQ(playControls(), refused) << "while starting";
    // A point's time button still focuses the point, but plays nothing.
    ASSERT_TRUE(tree->find(Query::label("Прослухати з 0:05"))->press());
    update();
    EXPECT_FALSE(engine->isPlaying());
    // The button now offers to hide the lines, which shows that the press did open the point
    // although nothing played.
    EXPECT_TRUE(tree->find(Query::label("Сховати репліки")));

    until([&] { return !recorder.isStarting().get(); });
    // A failed start would end the starting state as well, so the test makes sure that a recording
    // really runs.
    ASSERT_TRUE(recorder.isRecording());
    update();
    EXPECT_EQ(playControls(), refused) << "while recording";

    ASSERT_TRUE(recorder.stop());
    // Stopping also finishes later, and the controls may come back only after the recorder has
    // left the recording state.
    until([&] { return !recorder.isRecording(); });
    update();
    EXPECT_EQ(playControls(), allowed) << "once it has ended";
    // The controls work again, but playback stays paused where the recording stopped it until
    // someone presses play.
    EXPECT_FALSE(engine->isPlaying()) << "the end of a recording starts nothing";
}

}  // namespace
}  // namespace tovira::testing
