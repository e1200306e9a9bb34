// The main window as a screen reader walks it: on each of its pages (today
// idle and recording, the dictations, a meeting's page with its player on
// both tabs) every control and every view marked for assistive technology
// is an element of the window's tree or is said by the one it stands in.
// The recording meeting's page shows its recording panel.

#include <gtest/gtest.h>

#include <fstream>

#include "main_window_fixture.h"
#include "ui/kit/accessibility_reach.h"
#include "ui/kit/kit.h"

namespace tovira::testing {
namespace {

using kit::Query;
using kit::testing::joinedLines;
using kit::testing::unreachedByReader;
using Page = MeetingSelection::Page;

class MainWindowReachTest : public ::testing::Test, public MainWindowFixture {
protected:
    Meeting addReady(const std::string& title) {
        Meeting meeting = harness.addMeeting(ProcessingStage::ready);
        meeting.title = title;
        meeting.duration = 100;
        meeting.bookmarks = {MeetingBookmark{.id = Uuid::random(), .time = 12}, MeetingBookmark{.id = Uuid::random(), .time = 48}};
        meeting.segments = {TranscriptSegment{.id = 1, .start = 0, .end = 10, .text = "Добрий день", .speaker = "me"},
                            TranscriptSegment{.id = 2, .start = 10, .end = 20, .text = "Вітаю", .speaker = "them"}};
        MeetingSummary summary;
        summary.overview = "Домовилися про реліз.";
        summary.decisions = {SummaryPoint{.id = Uuid::random(), .text = "Реліз у п'ятницю"}};
        summary.actions = {SummaryPoint{.id = Uuid::random(), .text = "Підготувати нотатки"}};
        summary.meetingType = "Планування";
        summary.textRevision = meeting.textRevision;
        meeting.summary = summary;
        harness.store.save(meeting);
        std::ofstream(harness.store.rootDirectory() / meeting.id.text() / "me.caf") << "x";
        return meeting;
    }
};

TEST_F(MainWindowReachTest, EveryMarkedViewOfEveryPageReachesTheReader) {
    startQueue();
    const Meeting meeting = addReady("Планування релізу");
    addReady("Ретро");
    FakeAudioPlayer* engine = nullptr;
    showMeetingPages(engine);
    show();
    EXPECT_EQ(joinedLines(unreachedByReader(*tree)), "") << "the today page";

    selection.setPage(Page::dictations);
    update();
    EXPECT_EQ(joinedLines(unreachedByReader(*tree)), "") << "the dictations";

    selection.setID(meeting.id);
    update();
    ASSERT_NE(engine, nullptr);
    engine->completeLoad(100);
    update();
    ASSERT_TRUE(tree->find(Query::identifier("lanes")));
    EXPECT_EQ(joinedLines(unreachedByReader(*tree)), "") << "the meeting's summary";
    const auto conversation = tree->find(Query::text("Розмова · 2"));
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(conversation->press());
    update();
    EXPECT_EQ(joinedLines(unreachedByReader(*tree)), "") << "the meeting's conversation";

    recorder.start();
    ASSERT_TRUE(harness.runUntil([&] { return !recorder.isStarting().get(); }));
    ASSERT_TRUE(recorder.isRecording());
    update();
    EXPECT_EQ(joinedLines(unreachedByReader(*tree)), "") << "the recording meeting's page";
    selection.setPage(Page::today);
    update();
    ASSERT_TRUE(tree->find(Query::label("Зупинити запис")));
    EXPECT_EQ(joinedLines(unreachedByReader(*tree)), "") << "the today page while recording";
    recorder.stop();
    ASSERT_TRUE(harness.runUntil([&] { return !recorder.isRecording(); }));
}

}  // namespace
}  // namespace tovira::testing
