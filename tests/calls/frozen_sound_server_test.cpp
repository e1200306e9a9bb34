// The main thread never waits on the sound server: with a server that has
// stopped answering (each of its calls then waits out the device layer's
// 5 s), the main queue's timers keep firing while a call is recorded and
// the call watcher's monitor is let go and made again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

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
    Calendar calendar{"uk_UA", "UTC"};
    CallRecorder recorder{CallRecorder::Services{
        .store = store,
        .enqueue = [](const Uuid&) {},
        .permissions = permissions,
        .capture = rig.services(),
        .processes = AudioProcessList(rig.hardware, ::getpid()),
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

}  // namespace
}  // namespace tovira
