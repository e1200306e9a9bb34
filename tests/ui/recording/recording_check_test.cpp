#include "ui/recording/recording_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "audio/capture_rig.h"
#include "base/log.h"
#include "build_settings.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/pulse_sound_player.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"

namespace tovira {
namespace {

using Result = RecordingCheck::Result;
constexpr AudioObjectID microphoneDevice = 1;

// The check over real recorders on a device layer in memory, with time on a
// manual clock: the recorders start and stop on workers, every tick is a
// tenth of a second of that clock.
class RecordingCheckTest : public ::testing::Test {
protected:
    RecordingCheckTest() {
        hardware.addDevice(microphoneDevice, "Microphone", {{48000, 1, SampleKind::float32, true}});
        hardware.setDefaultInputDevice(microphoneDevice);
    }

    const RecordingCheck::State& state() const { return check.state().get(); }
    // Serves the main queue until `done` holds, as the workers report back.
    void until(const std::function<bool()>& done) {
        while (!done()) ASSERT_TRUE(main.waitForPosted(10)) << "nothing came back";
    }
    void run(RecordingCheck::Options options) {
        start = clock.hostTime();
        check.run(std::move(options), [this] { ++ended; });
        // The first tick follows the start of the recorders at once.
        until([&] { return !state().history.empty() || !state().isRunning; });
    }
    // One tenth of a second passes: the next tick runs.
    void tick() { main.advance(RecordingCheck::tickInterval); }
    void tickUntil(const std::function<bool()>& done, int limit = 300) {
        for (int n = 0; n < limit && !done(); ++n) tick();
        ASSERT_TRUE(done());
    }
    void endOfCheck() { until([&] { return !state().isRunning; }); }
    double since() const { return Clock::hostTimeToSeconds(clock.hostTime() - start); }

    // The other applications' capture, while it runs.
    AudioObjectID otherAppsDevice() const {
        const auto devices = hardware.aggregateDevices();
        return devices.empty() ? noAudioObject : devices.front();
    }
    // A buffer of the microphone, stamped `ago` seconds before now.
    void speak(float amplitude = 0.5f, double ago = 0) {
        hardware.deliver(microphoneDevice, std::vector<float>(480, amplitude), 1,
                         clock.hostTime() - static_cast<std::uint64_t>(ago * 1e9));
    }
    // Sound of the other applications, a little after the last tick.
    void otherAppsPlay(float amplitude = 0.3f) {
        main.advance(0.05);
        hardware.deliver(otherAppsDevice(), std::vector<float>(960, amplitude), 2, clock.hostTime());
    }
    int played() const {
        return int(std::count(sounds.calls().begin(), sounds.calls().end(), std::string("play glass")));
    }

    FakeAudioHardware hardware;
    SndfileAudioFile files;
    SoxrAudioConverter converters;
    ManualClock clock;
    ManualMainQueue main{clock};
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    FakeSoundPlayer sounds{{"glass"}};
    RecordingCheck check{{.capture = {hardware, files, converters, clock, Logger(log, "check")}, .sounds = sounds, .main = main}};
    std::uint64_t start = 0;
    int ended = 0;
};

TEST_F(RecordingCheckTest, EndsAtTheFirstTickBothSidesAreHeardAndPlaysTheSoundOnce) {
    run({});
    EXPECT_EQ(state().me, Result::waiting);
    EXPECT_EQ(state().others, Result::waiting);
    EXPECT_TRUE(otherAppsDevice() != noAudioObject);

    tick();
    speak();
    tick();
    EXPECT_EQ(state().me, Result::heard);
    EXPECT_GT(state().levels.me, 0.8f);
    EXPECT_EQ(played(), 0);  // not before half a second

    tickUntil([&] { return played() == 1; });
    EXPECT_NEAR(since(), 0.6, 1e-9);
    EXPECT_EQ(sounds.calls().front(), "volume glass 1");  // its own volume, not the cues' half
    // Sound before the play counts for nothing; after it, anything does.
    otherAppsPlay();
    tick();
    EXPECT_EQ(state().others, Result::heard);
    endOfCheck();
    EXPECT_EQ(played(), 1);
    EXPECT_EQ(state().levels, RecordingCheck::Levels{});
    EXPECT_TRUE(hardware.ioProcs().empty()) << "the recorders let go of the devices";
    EXPECT_EQ(ended, 1);
}

TEST_F(RecordingCheckTest, ASilentMicrophoneWaitsUntilTheCapAndTheSoundIsGivenThreeSeconds) {
    run({});
    tickUntil([&] { return state().others != Result::waiting; });
    EXPECT_EQ(state().others, Result::notHeard);
    // Played in the first tick after 0.5 s, decided in the first after 3 s more.
    EXPECT_NEAR(since(), 0.6 + 3.1, 1e-9);
    EXPECT_EQ(state().me, Result::waiting);

    tickUntil([&] { return state().me != Result::waiting; });
    EXPECT_EQ(state().me, Result::notHeard);
    EXPECT_NEAR(since(), 20.1, 1e-9);
    endOfCheck();
    EXPECT_NEAR(state().elapsed, 20.1, 1e-9);
    EXPECT_EQ(state().history.size(), RecordingCheck::historyLimit);
    EXPECT_EQ(played(), 1);
}

TEST_F(RecordingCheckTest, OnlyAFreshLoudBufferIsHeardAndTheShownLevelFallsByTicks) {
    run({.otherApps = false});
    EXPECT_EQ(state().others, Result::notHeard);
    speak(0.01f);  // -40 dB: below the threshold
    tick();
    EXPECT_EQ(state().me, Result::waiting);
    EXPECT_GT(state().levels.me, 0.2f);

    // A loud buffer that has gone stale by the tick does not count.
    const float shown = state().levels.me;
    speak(0.5f, 0.25);
    tick();
    EXPECT_EQ(state().me, Result::waiting);
    EXPECT_FLOAT_EQ(state().levels.me, std::max(shown - 0.08f, 0.0f));
    EXPECT_EQ(played(), 0);

    check.cancel();
    tick();
    endOfCheck();
    EXPECT_EQ(state().me, Result::idle);
    EXPECT_EQ(state().others, Result::notHeard);
}

TEST_F(RecordingCheckTest, AFixedLengthRunsItsTimeAndWhatStillWaitsIsNotHeard) {
    run({.otherApps = false, .seconds = 5});
    speak();
    tick();
    EXPECT_EQ(state().me, Result::heard);
    tickUntil([&] { return !state().isRunning || since() >= 4.95; });
    EXPECT_TRUE(state().isRunning);
    tickUntil([&] { return state().elapsed >= 5; });
    endOfCheck();
    EXPECT_EQ(state().me, Result::heard);

    run({.otherApps = false, .seconds = 1});
    tickUntil([&] { return state().me != Result::waiting; });
    endOfCheck();
    EXPECT_EQ(state().me, Result::notHeard);
}

TEST_F(RecordingCheckTest, BothSidesOffEndAtTheFirstTickWithoutASound) {
    run({.microphone = false, .otherApps = false});
    endOfCheck();
    EXPECT_EQ(state().me, Result::notHeard);
    EXPECT_EQ(state().others, Result::notHeard);
    EXPECT_EQ(state().history.size(), 1u);
    EXPECT_EQ(played(), 0);
}

TEST_F(RecordingCheckTest, AMicrophoneThatFailsToStartStopsTheOtherCapture) {
    hardware.removeDevice(microphoneDevice);
    run({});
    EXPECT_FALSE(state().isRunning);
    EXPECT_EQ(state().me, Result::notHeard);
    EXPECT_EQ(state().others, Result::notHeard);
    ASSERT_TRUE(state().errorText);
    EXPECT_NE(state().errorText->find("мікрофон"), std::string::npos) << *state().errorText;
    EXPECT_TRUE(hardware.ioProcs().empty());
    EXPECT_TRUE(hardware.taps().empty());
    EXPECT_TRUE(hardware.aggregateDevices().empty());
    EXPECT_EQ(ended, 1);
}

TEST_F(RecordingCheckTest, CancellingReturnsWhatWaitsToIdleAndKeepsWhatWasDecided) {
    run({});
    tickUntil([&] { return played() == 1; });
    otherAppsPlay();
    tick();
    ASSERT_EQ(state().others, Result::heard);
    check.cancel();
    tick();
    endOfCheck();
    EXPECT_EQ(state().me, Result::idle);
    EXPECT_EQ(state().others, Result::heard);
    EXPECT_EQ(state().levels, RecordingCheck::Levels{});
    EXPECT_TRUE(hardware.ioProcs().empty());
}

TEST_F(RecordingCheckTest, StartAsksWhatWasNeverAskedAndTestsOnlyWhatIsNotDenied) {
    FakePermissions system;
    system.microphone = Permissions::CaptureAuthorization::notDetermined;
    system.microphoneGrants = false;
    system.preflight = 2;  // never asked
    Signal<> becameActive;
    RecordingPermissions permissions(system, becameActive);

    check.start(permissions);
    EXPECT_TRUE(state().isRunning);
    check.start(permissions);  // under way: nothing more
    until([&] { return !state().history.empty(); });
    EXPECT_EQ(system.microphoneRequests, 1);
    EXPECT_EQ(system.requests, 1);
    // The microphone was refused: that side is not tested; the other one is.
    EXPECT_EQ(state().me, Result::notHeard);
    EXPECT_EQ(state().others, Result::waiting);
    check.cancel();
    tick();
    endOfCheck();
    EXPECT_EQ(state().others, Result::idle);

    // Cancelled while the question is open: all idle again.
    system.answersAtOnce = false;
    system.preflight = 2;
    RecordingCheck fresh{{.capture = {hardware, files, converters, clock, Logger(log, "check")}, .sounds = sounds, .main = main}};
    fresh.start(permissions);
    while (system.pendingRequests() == 0) std::this_thread::yield();
    fresh.cancel();
    system.answer(true);
    until([&] { return !fresh.state()->isRunning; });
    EXPECT_EQ(fresh.state().get(), RecordingCheck::State{});
}

// The check over the real recorders on the test's sound server, in real time:
// its microphone is fed from a sink of the server, and the test sound plays
// into the default sink, whose monitor the other applications' capture hears.
class RecordingCheckSoundServerTest : public testing::SoundServerTest {
protected:
    // Runs one check to its end, with the main queue served on this thread.
    void runToEnd(RecordingCheck::Options options) {
        bool over = false;
        check.run(std::move(options), [&] {
            over = true;
            main.quit();
        });
        if (!over) main.run();
    }

    testing::LiveCaptureRig rig;
    RunLoopMainQueue main{rig.clock};
    PulseSoundPlayer sounds{std::filesystem::path(buildSettings::resourceDirectory) / "sounds", Logger(rig.log, "sounds")};
    RecordingCheck check{{.capture = rig.services(), .sounds = sounds, .main = main}};
};

TEST_F(RecordingCheckSoundServerTest, AVoiceOnTheMicrophoneAndTheTestSoundAreBothHeard) {
    testing::TimedPlayback voice(microphoneFeed);
    rig.beginTimeline();
    voice.play(testing::TimedPlayback::tone(3, 0.5f), rig.at(0.3));
    runToEnd({});
    EXPECT_EQ(check.state()->me, Result::heard);
    EXPECT_EQ(check.state()->others, Result::heard);
    EXPECT_EQ(check.state()->errorText, std::nullopt);
    // Decided as soon as both were heard: the sound plays after half a
    // second and is heard within the three that follow.
    EXPECT_LT(check.state()->elapsed, 3.6);
}

TEST_F(RecordingCheckSoundServerTest, ASilentMicrophoneWaitsUntilTheEnd) {
    std::vector<Result> seen;
    Connection watching = check.state().observe([&](const RecordingCheck::State& state) {
        if (state.isRunning && state.elapsed < 4) seen.push_back(state.me);
    });
    rig.beginTimeline();
    runToEnd({.seconds = 4});
    EXPECT_EQ(check.state()->me, Result::notHeard);
    EXPECT_EQ(check.state()->others, Result::heard);
    EXPECT_GE(check.state()->elapsed, 4);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](Result me) { return me == Result::waiting; }))
        << "the microphone side was decided before the end";
}

}  // namespace
}  // namespace tovira
