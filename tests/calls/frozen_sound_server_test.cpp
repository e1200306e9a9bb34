// A sound server that stops answering for a while (SIGSTOP, as a stalled or
// debugged daemon does): the main thread never waits on it (each of its
// calls then waits out the device layer's 5 s), so the main queue's timers
// keep firing while a call is recorded and the call watcher's monitor is let
// go and made again; and once it answers again, both tracks of the recording
// hear at once what plays.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_rig.h"
#include "base/defaults.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/fake/fake_workspace.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/sound_server_tools.h"
#include "platform/linux/timed_playback.h"
#include "records/meeting_store.h"

namespace tovira {
namespace {

using Steady = std::chrono::steady_clock;

class FrozenServerSoundServerTest : public testing::SoundServerTest {
protected:
    FrozenServerSoundServerTest() { system.microphone = Permissions::CaptureAuthorization::authorized; }
    ~FrozenServerSoundServerTest() override {
        // Whatever failed, the daemon goes on, so that the work still
        // waiting on it ends and the objects can go.
        server.setAnswering(true);
    }

    bool runUntil(const std::function<bool()>& done, double budget) { return testing::runUntil(main, done, budget); }

    // The tones the tests play come from this process, which stands for the
    // call's application: the recorder takes its own process to be another.
    static constexpr std::int32_t ownPID = 1;

    testing::PrivateSoundServer server;
    testing::LiveCaptureRig rig{server.address()};
    RunLoopMainQueue main{rig.clock};
    FakePermissions system;
    Signal<> becameActive;
    RecordingPermissions permissions{system, becameActive};
    Defaults defaults;
    FakeSoundPlayer soundPlayer{{"record-start", "record-stop"}};
    SoundCuePlayer sounds{defaults, soundPlayer};
    FakeSleepNotifications sleep;
    MeetingStore store{rig.dir / "Meetings", rig.files};
    std::optional<Uuid> queued;
    Calendar calendar{"uk_UA", "UTC"};
    CallRecorder recorder{CallRecorder::Services{
        .store = store,
        .enqueue = [this](const Uuid& id) { queued = id; },
        .permissions = permissions,
        .capture = rig.services(),
        .processes = AudioProcessList(rig.hardware, ownPID),
        .sounds = sounds,
        .sleep = sleep,
        .main = main,
        .calendar = calendar,
        .log = rig.log,
    }};
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
};

TEST_F(FrozenServerSoundServerTest, TheMainQueueKeepsTurningWhileACallIsRecordedAndTheWatcherRestarts) {
    ASSERT_TRUE(server.started());
    rig.beginTimeline();
    CallWatcher watcher{CallWatcher::Services{
        .recorder = recorder,
        .defaults = defaults,
        .workspace = workspace,
        .accessibility = accessibility,
        .main = main,
        .makeMonitor =
            [this](AudioProcessMonitor::Changed changed) {
                return std::make_unique<AudioProcessMonitor>(rig.hardware, rig.processes, main, std::move(changed));
            },
        .locale = "uk_UA",
        .log = rig.log,
    }};
    ASSERT_TRUE(server.setAnswering(false));

    // The longest the main thread went without serving its timer.
    Steady::duration longest{};
    Steady::time_point last = Steady::now();
    TimerHandle beat = main.every(0.05, [&] {
        const Steady::time_point now = Steady::now();
        longest = std::max(longest, now - last);
        last = now;
    });

    // The call's recording begins and ends, the watcher is switched off and
    // on (its monitor let go while a read waits on the server), and the
    // queue is watched for longer than one call to the server could wait.
    recorder.start();
    const TimerHandle off = main.after(1, [&] { watcher.setEnabled(false); });
    const TimerHandle on = main.after(1.5, [&] { watcher.setEnabled(true); });
    const TimerHandle end = main.after(2, [&] { recorder.stop(); });
    const TimerHandle over = main.after(7, [&] { main.quit(); });
    main.run();
    beat.cancel();

    EXPECT_LT(std::chrono::duration<double>(longest).count(), 2.0)
        << "the main thread waited on the sound server";
    ASSERT_TRUE(server.setAnswering(true));
}

TEST_F(FrozenServerSoundServerTest, BothTracksHearAgainAsSoonAsTheServerAnswersAgain) {
    ASSERT_TRUE(server.started());
    rig.beginTimeline();
    testing::TimedPlayback speakers(SoundServerTest::speakers, server.address());
    testing::TimedPlayback microphone(SoundServerTest::microphoneFeed, server.address());
    recorder.start();
    ASSERT_TRUE(runUntil([&] { return !recorder.isStarting().get(); }, 30));
    ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");

    // A tone in each track from the start to well after the stall.
    const std::uint64_t toneAt = rig.clock.hostTime() + 200'000'000;
    speakers.play(testing::TimedPlayback::tone(40, 0.5f, 440), toneAt);
    microphone.play(testing::TimedPlayback::tone(40, 0.5f, 1000), toneAt);
    const auto bothHeard = [&] { return recorder.levels()->me > 0.5f && recorder.levels()->others > 0.5f; };
    ASSERT_TRUE(runUntil(bothHeard, 30)) << "the tracks never heard the tones";
    // The tracks' time zero, on the wall clock.
    const Date startedAt = *recorder.startedAt().get();

    // Stalled for 9 s: longer than the monitor waits before it rebuilds the
    // capture of the other applications, and than that rebuild waits for
    // the server.
    rig.log->clear();
    ASSERT_TRUE(server.setAnswering(false));
    bool stalled = true;
    Date answersAt;
    const TimerHandle resume = main.after(9, [&] {
        answersAt = rig.clock.now();
        stalled = !server.setAnswering(true);
    });
    ASSERT_TRUE(runUntil([&] { return !stalled; }, 30));
    // The case at hand: a rebuild asked for while the server did not answer.
    EXPECT_TRUE(rig.log->contains("Rebuilding the other apps' tap")) << "no rebuild during the stall";
    ASSERT_TRUE(runUntil(bothHeard, 30)) << "the tracks did not hear the tones again";
    recorder.stop();
    ASSERT_TRUE(runUntil([&] { return queued.has_value(); }, 30));

    // How long each track stayed deaf from the server's return on: the
    // silence it holds there. A track lays what it hears at the time it was
    // captured, from the recording's start on; what the server hands over
    // late of its stall lies before the return, and counts for nothing.
    const std::filesystem::path folder = store.rootDirectory() / queued->text();
    const double returnsAt = answersAt.timeIntervalSince(startedAt);
    const auto heardAgain = [&](const char* track) -> std::optional<double> {
        const std::optional<double> again = testing::onset(rig.track(folder / track), returnsAt);
        if (!again) return std::nullopt;
        return *again - returnsAt;
    };
    const std::optional<double> othersAgain = heardAgain(CallRecorder::othersTrackName);
    const std::optional<double> meAgain = heardAgain(CallRecorder::microphoneTrackName);
    ASSERT_TRUE(othersAgain) << "the others track never heard the tone again";
    ASSERT_TRUE(meAgain) << "the microphone track never heard the tone again";
    // The figures themselves, for whoever follows how soon the tracks come back.
    std::printf("heard again after the server answered: others %.3f s, me %.3f s\n", *othersAgain, *meAgain);
    RecordProperty("othersHeardAgainSeconds", std::to_string(*othersAgain));
    RecordProperty("meHeardAgainSeconds", std::to_string(*meAgain));
    // A tap left to its own stalled stream stayed deaf 4 to 5 s; on a quiet
    // machine the tracks come back within 0.3 s, but a server that shares
    // two busy cores with the tests takes over a second to catch up on its
    // own, so the bound tells the fault from a slow machine, not the figure.
    constexpr double deafAtMost = 3;
    EXPECT_LT(*othersAgain, deafAtMost) << "the others track stayed deaf after the server answered";
    EXPECT_LT(*meAgain, deafAtMost) << "the microphone track stayed deaf after the server answered";
}

}  // namespace
}  // namespace tovira
