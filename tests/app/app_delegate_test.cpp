/*
 * Plays the user's side of quitting the app and checks the delegate's replies. Each quitting test
 * gets an immediate reply from applicationShouldTerminate and, where that is terminateLater,
 * answers the alert gathered by the recording host. The final decision then arrives through the
 * callback and lands in replies. Stopping takes a while to finish, so those tests wait with until
 * before they look at replies or the store.
 */
#include "app/app_delegate.h"

#include <gtest/gtest.h>

#include "recorder_fixture.h"
#include "recording_app_host.h"

namespace tovira {
namespace {

using Reply = AppDelegate::TerminateReply;

class AppDelegateTest : public testing::RecorderFixture {
protected:
    Reply quit() {
        return delegate.applicationShouldTerminate([this](bool terminate) { replies.push_back(terminate); });
    }

    testing::RecordingAppHost host;
    // Members are built in declaration order, so the host and this pointer must stay above the
    // delegate that takes them.
    std::weak_ptr<CallRecorder> current = recorder;
    AppDelegate delegate{host, defaults, current};
    std::vector<bool> replies;
};

TEST_F(AppDelegateTest, QuittingWithoutARecordingAsksNothing) {
    EXPECT_EQ(quit(), Reply::terminateNow);
    // An empty weak pointer stands for having no recorder at all, which must quit as readily as an
    // idle one.
    std::weak_ptr<CallRecorder> none;
    AppDelegate withoutRecorder(host, defaults, none);
    EXPECT_EQ(withoutRecorder.applicationShouldTerminate([](bool) {}), Reply::terminateNow);
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(AppDelegateTest, CancellingKeepsTheRecordingGoing) {
    startRecording();
    EXPECT_EQ(quit(), Reply::terminateLater);
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].title, "Йде запис");
    ASSERT_EQ(host.alerts[0].buttons.size(), 2u);
    EXPECT_EQ(host.alerts[0].buttons[0].title, "Зупинити й вийти");
    EXPECT_EQ(host.alerts[0].buttons[1].role, kit::AlertButton::Role::cancel);
    host.answer("Скасувати");
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(AppDelegateTest, StoppingSavesTheMeetingBeforeQuitting) {
    startRecording();
    const Uuid id = *recorder->meetingID().get();
    main.advance(1);  // shorter than the shortest kept: still saved when quitting
    ASSERT_EQ(quit(), Reply::terminateLater);
    // A second request while the first waits asks nothing more.
    EXPECT_EQ(quit(), Reply::terminateLater);
    host.answer("Зупинити й вийти");
    until([&] { return !replies.empty(); });
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(store.meeting(id)->stage, ProcessingStage::saved);
    // One answer cleared everything, so the second request added no alert of its own.
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(AppDelegateTest, AStartUnderWayAsksTooAndIsStoppedOnceItRuns) {
    recorder->start();
    // Makes sure the quit request lands during the start; with the start already finished this
    // would repeat the test above.
    ASSERT_TRUE(recorder->isStarting().get());
    ASSERT_EQ(quit(), Reply::terminateLater);
    host.answer("Зупинити й вийти");
    until([&] { return !replies.empty(); });
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_EQ(store.meetings()->size(), 1u);
    EXPECT_EQ(store.meetings()->front().stage, ProcessingStage::saved);
}

TEST_F(AppDelegateTest, AFailedSaveIsShownBeforeQuitting) {
    startRecording();
    ASSERT_EQ(quit(), Reply::terminateLater);
    // Switched on only now, so that the failure hits the save made on stopping and not the start
    // of the recording.
    failSaves = true;
    host.answer("Зупинити й вийти");
    until([&] { return !host.alerts.empty(); });
    // The decision is held back until the failure alert is answered, and then it is still to quit.
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(host.alerts.back().title, "Запис не збережено");
    EXPECT_NE(host.alerts.back().message->find("Не вдалося зберегти зустріч."), std::string::npos);
    host.answer("Вийти");
    EXPECT_EQ(replies, std::vector<bool>{true});
}

TEST_F(AppDelegateTest, TheStoredLookIsPutInPlaceAtLaunch) {
    defaults.set("appearance", Json("dark"));
    delegate.applicationWillFinishLaunching();
    EXPECT_EQ(host.appearance, kit::ColorScheme::dark);
}

}  // namespace
}  // namespace tovira
