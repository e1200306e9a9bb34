/*
 * Drives the menu's actions against a real recorder, store and selection, with a recording host
 * standing in for the application. Each action goes through a freshly made menu, and the tests
 * then read the host's list of calls, its clipboard, the selection or the recorder's state. Time
 * and queued work move only through the fixture's clock and main queue or its waiting helper, so
 * steps that finish later need a drain, an advance or an until before they are checked. The last
 * test also draws the menu in a view tree to see which meetings it lists.
 */
#include "app/live_menu.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_workspace.h"
#include "recorder_fixture.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/kit.h"
#include "recording_app_host.h"

namespace tovira {
namespace {

using Action = MenuPanel::Action;
using Kind = MenuPanel::Action::Kind;

class LiveMenuTest : public testing::RecorderFixture {
protected:
    // Made anew for each call from the fixture's members, so nothing a test checks can depend on
    // state kept in an earlier menu value. The chatbot text is a fixed prefix and the title, which
    // lets the clipboard show which meeting was picked.
    LiveMenu menu() {
        return LiveMenu{.store = store,
                        .recorder = *recorder,
                        .selection = selection,
                        .calls = watcher,
                        .updater = updater,
                        .permissions = permissions,
                        .host = host,
                        .calendar = calendar,
                        .chatbotText = [](const Meeting& meeting) { return "Для чат-бота: " + meeting.title; },
                        .supportAddress = "help@example.invalid"};
    }
    void act(const Action& action) { menu().performMenuAction(action); }
    // The creation time is the fixture clock's, so a test must advance the clock between two saves
    // to make one newer. `spoken` adds a single segment; without it the meeting has no
    // conversation to copy.
    Meeting save(const std::string& title, bool spoken) {
        Meeting meeting;
        meeting.id = Uuid::random();
        meeting.title = title;
        meeting.createdAt = clock.now();
        meeting.stage = ProcessingStage::ready;
        if (spoken) meeting.segments.push_back({.id = 1, .start = 0, .end = 1, .text = "Привіт"});
        store.save(meeting);
        return meeting;
    }

    testing::RecordingAppHost host;
    MeetingSelection selection;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    // Declared after the workspace and accessibility fakes because it is built from them: members
    // are constructed in this order and destroyed in reverse.
    CallWatcher watcher{CallWatcher::Services{.recorder = *recorder,
                                              .defaults = defaults,
                                              .workspace = workspace,
                                              .accessibility = accessibility,
                                              .main = main,
                                              .makeMonitor = nullptr,
                                              .locale = "uk_UA",
                                              .log = log,
                                              .listens = false}};
    // Built on a null first argument: the missing updater that the update action must cope with.
    Updater updater{nullptr, [] { return false; }, {}};
};

TEST_F(LiveMenuTest, AStaleRowNeverDoesTheOpposite) {
    // "Зупинити запис" drawn during a recording that ended elsewhere.
    act({Kind::stop});
    // Runs what the action may have queued, so that a start set off by mistake would show in the
    // two checks below.
    main.drain();
    EXPECT_FALSE(recorder->isStarting().get());
    EXPECT_FALSE(recorder->isRecording());

    startRecording();
    // "Записати зустріч" drawn before the recording started elsewhere.
    act({Kind::record});
    // A stale record row must not stop the running recording, at once or through queued work.
    main.drain();
    EXPECT_TRUE(recorder->isRecording());
    act({Kind::stop});
    EXPECT_FALSE(recorder->isRecording());
    // Each stop closes the panel; starting leaves it open on the recording's rows.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close panel", "close panel"}));
}

TEST_F(LiveMenuTest, TheWindowActionsOpenAndActivate) {
    const Uuid id = Uuid::random();
    act(Action::open(id));
    EXPECT_EQ(selection.id().get(), id);
    EXPECT_EQ(selection.page().get(), MeetingSelection::Page::meeting);
    act({Kind::dictations});
    EXPECT_EQ(selection.page().get(), MeetingSelection::Page::dictations);
    // Turning to the dictations page keeps the chosen meeting.
    EXPECT_EQ(selection.id().get(), id);
    act({Kind::openApp});
    act({Kind::settings});
    act({Kind::quit});
    // Opening a meeting, the dictations and the application each give "open main" then "activate";
    // settings give "settings" then "activate"; quitting gives "terminate" alone.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"open main", "activate", "open main", "activate", "open main",
                                                    "activate", "settings", "activate", "terminate"}));
}

TEST_F(LiveMenuTest, CopiesTheNoticeAndTheNewestConversation) {
    act(Action::notify(CallNotice::english));
    EXPECT_EQ(host.clipboard, callNoticeText(CallNotice::english));
    // Emptied so that the next check proves that copying with no meeting saved leaves the
    // clipboard untouched.
    host.clipboard.reset();
    act({Kind::copyLast});
    EXPECT_EQ(host.clipboard, std::nullopt);
    save("Стара", true);
    // Makes the meeting without speech the newer one by a minute, so the copy has to pass over it
    // to reach the older, spoken one.
    clock.advance(60);
    save("Нова без мови", false);
    act({Kind::copyLast});
    EXPECT_EQ(host.clipboard, "Для чат-бота: Стара");
}

TEST_F(LiveMenuTest, FeedbackAndSettingsPanesAndAMissingUpdater) {
    act({Kind::feedback});
    EXPECT_EQ(host.calls.back(),
              "url mailto:help@example.invalid?subject=Tovira%20%D0%B4%D0%BB%D1%8F%20Linux%20%E2%80%94%20%D0%B2%D1%96%D0"
              "%B4%D0%B3%D1%83%D0%BA");
    act({Kind::allowOthers});
    EXPECT_EQ(system.openedPanes.size(), 1u);
    // Neither an update without an updater nor the dictation permission row may reach the host, so
    // the count stays as it is here.
    const std::size_t calls = host.calls.size();
    act({Kind::update});
    act({Kind::allowDictation});
    EXPECT_EQ(host.calls.size(), calls);
}

TEST_F(LiveMenuTest, TheValueFollowsTheRecorder) {
    startRecording();
    const MenuPanel panel = menu().makeMenuPanel(clock.now());
    EXPECT_EQ(panel.recording, MenuPanel::Recording::recording(*recorder->startedAt().get()));
    // The panel was made before this advance, yet its mark reads 67 seconds: the position is
    // worked out when the mark is called, not when the panel is made.
    main.advance(67);
    ASSERT_TRUE(panel.mark);
    EXPECT_NEAR(*(*panel.mark)(), 67, 0.5);
}

// The recorder names the previous recording until the new start has saved
// its meeting, past the permission prompt held here.
TEST_F(LiveMenuTest, WhileANewStartWaitsThePreviousMeetingStaysAmongTheRecentOnes) {
    startRecording();
    const Uuid previous = *recorder->meetingID().get();
    clock.advance(5);
    recorder->stop();
    // The copy taken next is saved back whole, so it has to be one that is already past the
    // recording stage.
    until([&] { return store.meeting(previous) && store.meeting(previous)->stage != ProcessingStage::recording; });
    Meeting renamed = *store.meeting(previous);
    renamed.title = "Попередня";
    store.save(renamed);

    kit::FixedWidthTextMeasurer measurer;
    // The builder calls menu() on each build, so an update of the tree reads the recorder and the
    // store as they are then.
    kit::ViewTree tree([this] { return kit::View(menu()); }, measurer, main);
    tree.setSize({320, 600});
    tree.update();
    ASSERT_TRUE(tree.find(kit::Query::text("Попередня")));

    system.preflight = 2;  // the other applications' sound not asked yet
    // Holds the permission answer back, which keeps the recorder in its starting state until the
    // test answers.
    system.answersAtOnce = false;
    recorder->start();
    until([&] { return system.pendingRequests() == 1; });
    tree.update();
    ASSERT_TRUE(recorder->isStarting().get());
    // The case at stake: a start is under way while the recorder's id still names the finished
    // meeting, so leaving that id out of the list would hide the wrong one.
    ASSERT_EQ(recorder->meetingID().get(), previous);
    EXPECT_TRUE(tree.find(kit::Query::text("Попередня"))) << "left out while the start waits";

    system.answer(true);
    until([&] { return !recorder->isStarting().get(); });
    ASSERT_TRUE(recorder->isRecording()) << recorder->errorText()->value_or("");
    tree.update();
    EXPECT_TRUE(tree.find(kit::Query::text("Попередня")));
    recorder->stop();
}

}  // namespace
}  // namespace tovira
