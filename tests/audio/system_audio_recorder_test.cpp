/*
 * Runs a system audio recorder first against fake audio hardware, then against a real sound
 * server. With the fake, a test starts the recorder, delivers buffers stamped with host times,
 * moves the clock by hand, stops and reads the track back at 48000 frames a second. These tests
 * also follow the tap, the aggregate device and the reader through failures, rebuilds and
 * destruction. With the server, tones are played at planned times and looked for at the same times
 * in the track. Tracks are read only once the recorder has stopped or is gone, because that is
 * when they get their final length.
 */
#include "audio/system_audio_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "audio/capture_rig.h"
#include "audio/microphone_recorder.h"
#include "audio/recording_error.h"
#include "build_settings.h"
#include "platform/linux/audio/pulse_sound_player.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/sound_server_tools.h"
#include "platform/linux/timed_playback.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using Step = FakeAudioHardware::Step;

class SystemAudioRecorderTest : public ::testing::Test {
protected:
    // Looks at the three kinds of object a capture holds in the hardware. They have to go
    // together, whether the capture ended by a stop, a failure or destruction.
    bool leftNothingBehind() const {
        return rig.hardware.ioProcs().empty() && rig.hardware.taps().empty() && rig.hardware.aggregateDevices().empty();
    }

    // The aggregate device the recorder runs on.
    AudioObjectID device() const {
        const auto devices = rig.hardware.aggregateDevices();
        // Anything but exactly one device gives noAudioObject, so a leaked second device is
        // noticed instead of one of the two being picked.
        return devices.size() == 1 ? devices.front() : noAudioObject;
    }

    testing::CaptureRig rig;
    // Declared after the rig because it is built from the rig's services, and members are
    // destroyed in reverse order, so the hardware is still there when the recorder lets go. Being
    // optional, it can be destroyed in the middle of a test.
    std::optional<SystemAudioRecorder> recorder{rig.services()};
};

TEST_F(SystemAudioRecorderTest, EveryFailingStepTellsItsStepAndLeavesNothingBehind) {
    // Each row arranges one fault and gives the error it must lead to. A failing call puts its
    // step and status into the text: status 6 from createIOProc becomes "(add the reader, 6)". The
    // format with a sample rate of 0 is read without an error but cannot be used, so its error has
    // another kind and carries no status.
    const std::vector<testing::FailingStart> cases{
        {"the tap is refused", [](auto& hardware) { hardware.fail(Step::createProcessTap, 560947818); },
         RecordingError::Case::coreAudio, "Не вдалося записати звук застосунків (create the tap, 560947818)."},
        {"the tap's format cannot be read", [](auto& hardware) { hardware.fail(Step::tapFormat, -50); },
         RecordingError::Case::coreAudio, "Не вдалося записати звук застосунків (read the tap format, -50)."},
        {"a tap format of no use", [](auto& hardware) { hardware.setTapFormat({0, 2, SampleKind::float32, true}); },
         RecordingError::Case::format, "Невідомий формат звуку."},
        {"no aggregate device", [](auto& hardware) { hardware.fail(Step::createAggregateDevice, 1852797029); },
         RecordingError::Case::coreAudio,
         "Не вдалося записати звук застосунків (create the aggregate device, 1852797029)."},
        {"the reader cannot be added", [](auto& hardware) { hardware.fail(Step::createIOProc, 6); },
         RecordingError::Case::coreAudio, "Не вдалося записати звук застосунків (add the reader, 6)."},
        {"the device does not start", [](auto& hardware) { hardware.fail(Step::startDevice, -10863); },
         RecordingError::Case::coreAudio, "Не вдалося записати звук застосунків (start the device, -10863)."},
    };
    for (const testing::FailingStart& test : cases) {
        SCOPED_TRACE(test.name);
        // A new rig for each row, so a failure armed for one cannot reach the next.
        testing::CaptureRig failing;
        test.arrange(failing.hardware);
        SystemAudioRecorder others(failing.services());
        try {
            others.start(failing.dir / "others.caf", failing.start);
            // Reached only when start did not throw. The failure is noted without leaving the
            // test, so the checks for leftovers and the remaining rows still run.
            ADD_FAILURE() << "started";
        } catch (const RecordingError& error) {
            EXPECT_EQ(error.kind(), test.error);
            EXPECT_EQ(error.description(), test.description);
        }
        EXPECT_TRUE(failing.hardware.ioProcs().empty());
        EXPECT_TRUE(failing.hardware.taps().empty());
        EXPECT_TRUE(failing.hardware.aggregateDevices().empty());
        // A failed start is no recording: there is nothing to rebuild.
        failing.hardware.clearCalls();
        others.rebuildTap();
        // The calls were cleared just before, so an empty list means that rebuildTap did not touch
        // the hardware at all.
        EXPECT_TRUE(failing.hardware.calls().empty());
    }
}

TEST_F(SystemAudioRecorderTest, TapsEveryProcessAudiblyThroughAPrivateAggregateDevice) {
    recorder->start(std::nullopt, rig.start);
    const std::optional<ProcessTapDescription> tap = rig.hardware.lastTapDescription();
    ASSERT_TRUE(tap);
    EXPECT_TRUE(tap->stereoMixdown);
    // With no process excluded, this application's own sounds are captured too; the sound server
    // test below counts on that.
    EXPECT_TRUE(tap->excludedProcesses.empty());
    EXPECT_TRUE(tap->isPrivate);
    // Unmuted means that the tapped applications can still be heard while they are recorded.
    EXPECT_EQ(tap->muteBehavior, ProcessTapDescription::MuteBehavior::unmuted);
    const std::optional<AggregateDeviceDescription> aggregate = rig.hardware.lastAggregateDescription();
    ASSERT_TRUE(aggregate);
    EXPECT_EQ(aggregate->name, "Tovira");
    EXPECT_TRUE(Uuid::parse(aggregate->uid));
    EXPECT_NE(aggregate->uid, tap->uuid.text());
    EXPECT_TRUE(aggregate->isPrivate);
    EXPECT_FALSE(aggregate->isStacked);
    EXPECT_TRUE(aggregate->tapAutoStart);
    ASSERT_EQ(aggregate->taps.size(), 1u);
    // The aggregate device refers to its tap by the tap's uuid, so the two texts must be equal.
    // The device's own uid has to be a different one, as checked above.
    EXPECT_EQ(aggregate->taps.front().uid, tap->uuid.text());
    EXPECT_TRUE(aggregate->taps.front().driftCompensation);

    const auto procs = rig.hardware.ioProcs();
    ASSERT_EQ(procs.size(), 1u);
    EXPECT_EQ(procs.front().device, device());
    EXPECT_TRUE(procs.front().running);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
}

TEST_F(SystemAudioRecorderTest, WritesTheTapsStereoAsMonoAtItsHostTimes) {
    const fs::path file = rig.dir / "others.caf";
    recorder->start(file, rig.start);
    // Half a second of interleaved stereo: the left sample of a frame is at 2 * frame, the right
    // one just after it. The mono mix is their mean, (0.6 + 0.2) / 2 = 0.4.
    std::vector<float> stereo(2 * 24000);
    for (std::size_t frame = 0; frame < 24000; ++frame) {
        stereo[2 * frame] = 0.6f;
        stereo[2 * frame + 1] = 0.2f;
    }
    // A buffer due at 0.5 s belongs at frame 24000, so the track has to begin with 24000 zeros.
    rig.hardware.deliver(device(), stereo, 2, rig.at(0.5));
    rig.clock.advance(0.8);
    // Without a host time the buffer counts as arriving now, at 0.8 s on the rig's clock. It holds
    // only zeros, so lastBuffer moves to 0.8 while lastSound stays at 0.5.
    rig.hardware.deliver(device(), testing::constant(4800, 0.0f, 2), 2, std::nullopt);
    const TrackMeter meter = recorder->meter();
    EXPECT_EQ(meter.lastBuffer, rig.at(0.8));
    EXPECT_EQ(meter.lastSound, rig.at(0.5));

    // The clock now stands at 0.8 + 1.2 = 2.0 s. The stop fills the track with silence up to
    // there, which makes 96000 frames although the last buffer ended much earlier.
    rig.clock.advance(1.2);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
    const std::vector<float> track = rig.track(file);
    ASSERT_EQ(track.size(), 2u * 48000);
    EXPECT_EQ(*std::max_element(track.begin(), track.begin() + 24000), 0.0f);
    // Frame 36000 is the middle of the delivered half second.
    EXPECT_NEAR(track[24000 + 12000], 0.4f, 1e-6f);
    EXPECT_EQ(*std::max_element(track.begin() + 48000, track.end()), 0.0f);
}

TEST_F(SystemAudioRecorderTest, ARebuildReplacesTheTapAndKeepsOneTrack) {
    const fs::path file = rig.dir / "others.caf";
    recorder->start(file, rig.start);
    // This second fills frames 0 to 48000. The buffer after the rebuild is due at 2.0 s, so the
    // second between them must be silence in the same file.
    rig.hardware.deliver(device(), testing::constant(48000, 0.5f, 2), 2, rig.at(0));
    const AudioObjectID before = device();
    const std::vector<AudioObjectID> tapsBefore = rig.hardware.taps();

    recorder->rebuildTap();
    // New ids show that the objects were really replaced, and the counts of one below show that
    // the old ones were released.
    EXPECT_NE(device(), before);
    EXPECT_NE(rig.hardware.taps(), tapsBefore);
    ASSERT_EQ(rig.hardware.taps().size(), 1u);
    ASSERT_EQ(rig.hardware.ioProcs().size(), 1u);
    EXPECT_EQ(rig.hardware.ioProcs().front().device, device());
    rig.hardware.deliver(device(), testing::constant(48000, 0.5f, 2), 2, rig.at(2.0));

    rig.clock.advance(3);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
    const std::vector<float> track = rig.track(file);
    ASSERT_EQ(track.size(), 3u * 48000);
    EXPECT_NEAR(track[24000], 0.5f, 1e-6f);
    EXPECT_EQ(*std::max_element(track.begin() + 48000, track.begin() + 96000), 0.0f);
    EXPECT_NEAR(track[96000 + 24000], 0.5f, 1e-6f);
}

TEST_F(SystemAudioRecorderTest, AFailedRebuildLeavesNoTapButKeepsTheTrackToTheStop) {
    const fs::path file = rig.dir / "others.caf";
    recorder->start(file, rig.start);
    // The tap itself can still be made here, so the failed rebuild has to take it down again. It
    // must not throw either, since nothing in this test catches an exception.
    rig.hardware.fail(Step::createAggregateDevice, -50);
    recorder->rebuildTap();
    EXPECT_TRUE(leftNothingBehind());

    // The next rebuild can bring it back.
    rig.hardware.fail(Step::createAggregateDevice, audioOK);
    recorder->rebuildTap();
    EXPECT_EQ(rig.hardware.ioProcs().size(), 1u);

    // No buffer was delivered at any time, yet the track has to reach the stop: 2 s are 96000
    // frames, all of them filled in.
    rig.clock.advance(2);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
    EXPECT_EQ(rig.track(file).size(), 2u * 48000);
}

TEST_F(SystemAudioRecorderTest, ATapLostWhileTheServerWasAwayComesBackAsSoonAsItAnswers) {
    const fs::path file = rig.dir / "others.caf";
    recorder->start(file, rig.start);
    const std::vector<AudioObjectID> running = rig.hardware.taps();
    // A capture that runs is left as it is.
    rig.hardware.restartService();
    // The empty job only serves as a wait: the recorder's answer to the restart is expected to be
    // finished once sync returns. Without it the check below could run too early and pass for the
    // wrong reason.
    recorder->control().sync([] {});
    EXPECT_EQ(rig.hardware.taps(), running);

    // A rebuild asked for while the server was away found none.
    rig.hardware.fail(Step::startDevice, -308);
    // The rebuild gets as far as starting the device and fails there, so the recorder is left
    // recording but without a capture. The restart further down has to bring the capture back with
    // no second call of rebuildTap.
    recorder->rebuildTap();
    EXPECT_TRUE(leftNothingBehind());
    rig.hardware.fail(Step::startDevice, audioOK);
    rig.hardware.restartService();
    recorder->control().sync([] {});
    ASSERT_EQ(rig.hardware.ioProcs().size(), 1u);
    EXPECT_TRUE(rig.hardware.ioProcs().front().running);
    // The new capture writes to the same timeline: 1 s is frame 48000, and the 4800 frames from
    // there cover the one checked below.
    rig.hardware.deliver(device(), testing::constant(4800, 0.5f, 2), 2, rig.at(1));

    rig.clock.advance(2);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
    // The stop must also take back the listener. One left behind could call a recorder that no
    // longer exists.
    EXPECT_EQ(rig.hardware.listenerCount(AudioHardware::Property::serviceRestarted), 0u);
    const std::vector<float> track = rig.track(file);
    ASSERT_EQ(track.size(), 2u * 48000);
    EXPECT_NEAR(track[48000 + 100], 0.5f, 1e-6f);

    // A stopped recorder makes nothing when the server answers again.
    rig.hardware.clearCalls();
    rig.hardware.restartService();
    recorder->control().sync([] {});
    EXPECT_TRUE(rig.hardware.calls().empty());
}

TEST_F(SystemAudioRecorderTest, RebuildingOrStoppingAStoppedRecorderDoesNothing) {
    // Both ways of being stopped are covered: never started here, and started and stopped again in
    // the second half.
    recorder->rebuildTap();
    recorder->stop();
    recorder->rebuildTap();
    EXPECT_TRUE(rig.hardware.calls().empty());

    recorder->start(std::nullopt, rig.start);
    recorder->stop();
    rig.hardware.clearCalls();
    recorder->rebuildTap();
    EXPECT_TRUE(rig.hardware.calls().empty());
}

TEST_F(SystemAudioRecorderTest, WithoutAFileItMetersAndWritesNothing) {
    recorder->start(std::nullopt, rig.start);
    // A sample of 0.0005 is about -66 dBFS. It is not zero, so it counts as sound, but it lies
    // under the meter's floor of -60 dBFS, so the level stays at 0.
    rig.hardware.deliver(device(), testing::constant(480, 0.0005f, 2), 2, rig.at(0.1));
    EXPECT_EQ(recorder->meter().lastSound, rig.at(0.1));
    EXPECT_EQ(recorder->meter().level, 0.0f);
    rig.clock.advance(1);
    recorder->stop();
    EXPECT_TRUE(fs::is_empty(rig.dir.path()));
}

TEST_F(SystemAudioRecorderTest, ATrackThatCannotBeCreatedUndoesTheTap) {
    // The folder does not exist, so the file fails and not the hardware. The caller gets the file
    // error as it is, and the capture objects still have to be released.
    EXPECT_THROW(recorder->start(rig.dir / "missing" / "others.caf", rig.start), AudioFileError);
    EXPECT_TRUE(leftNothingBehind());
}

TEST_F(SystemAudioRecorderTest, ARecorderThatGoesLetsGoOfItsDevicesAndCompletesItsTrack) {
    const fs::path file = rig.dir / "others.caf";
    recorder->start(file, rig.start);
    rig.clock.advance(0.5);
    // Destruction without a stop must do the same work as a stop: release the devices and fill the
    // track up to the clock, here 0.5 s or 24000 frames.
    recorder.reset();
    EXPECT_TRUE(leftNothingBehind());
    EXPECT_EQ(rig.track(file).size(), 24000u);
}

class SystemAudioRecorderSoundServerTest : public testing::SoundServerTest {
protected:
    void TearDown() override {
        // Later tests find the server as the script made it.
        testing::runProgram({"pactl", "set-default-sink", speakers});
    }

    testing::LiveCaptureRig rig;
};

TEST_F(SystemAudioRecorderSoundServerTest, WhatTheDefaultSinkPlaysLandsInTheTrackAtItsTime) {
    const fs::path file = rig.dir / "others.caf";
    SystemAudioRecorder recorder(rig.services());
    testing::TimedPlayback speakers(SoundServerTest::speakers);
    // The timeline begins only after the recorder and the playback are built, so the time spent on
    // that does not use up the delay before the first tone.
    rig.beginTimeline();
    recorder.start(file, rig.start);
    // The tone lasts from 0.4 to 0.6 s and the cue starts at 0.8 s. The peaks below are taken in
    // windows that keep the two apart, with 50 ms of room after the tone.
    speakers.play(testing::TimedPlayback::tone(0.2, 0.5f), rig.at(0.4));
    // This application's own sounds are heard as well.
    PulseSoundPlayer sounds(fs::path(buildSettings::resourceDirectory) / "sounds", Logger(rig.log, "sounds"));
    Sound* cue = sounds.sound("record-start");
    ASSERT_NE(cue, nullptr);
    testing::sleepUntil(rig.clock, rig.at(0.8));
    cue->setVolume(0.5f);
    cue->play();
    testing::sleepUntil(rig.clock, rig.at(1.6));
    recorder.stop();

    const std::vector<float> track = rig.track(file);
    EXPECT_NEAR(double(track.size()) / 48000, 1.6, 0.05);
    ASSERT_TRUE(testing::onset(track));
    // The onset shows that the tone sits at its time. The peaks alone would not notice a shift of
    // a few hundredths of a second.
    EXPECT_NEAR(*testing::onset(track), 0.4, 0.02);
    // A stereo mix of one tone in both channels is the tone.
    EXPECT_NEAR(testing::peak(track, 0.4, 0.6), 0.5f, 0.05f);
    EXPECT_LT(testing::peak(track, 0.65, 0.8), 0.01f);
    // The cue peaks at a quarter at half volume.
    EXPECT_NEAR(testing::peak(track, 0.8, 1.6), 0.25f, 0.05f);
}

TEST_F(SystemAudioRecorderSoundServerTest, TheTrackFollowsTheDefaultSinkAndHearsTheOthersPlayedTo) {
    const fs::path file = rig.dir / "others.caf";
    SystemAudioRecorder recorder(rig.services());
    testing::TimedPlayback speakers(SoundServerTest::speakers);
    rig.beginTimeline();
    recorder.start(file, rig.start);
    speakers.play(testing::TimedPlayback::tone(0.1, 0.5f), rig.at(0.4));
    testing::sleepUntil(rig.clock, rig.at(0.7));
    ASSERT_TRUE(testing::runProgram({"pactl", "set-default-sink", headsetFeed}));
    // From the moment the switch is through, with room for the new sink's
    // capture to begin on a busy machine.
    const double switched = double(rig.clock.hostTime() - rig.start) / 1e9;
    testing::TimedPlayback headset(headsetFeed);
    // The later times hang on when the switch was really done. If that was at 0.75 s, the headset
    // tone is due at 1.75 s, the speakers' tone at 2.25 s and the end at 2.65 s.
    const double onNewDefault = switched + 1.0;
    headset.play(testing::TimedPlayback::tone(0.1, 0.5f), rig.at(onNewDefault));
    // The old default still has a process playing to it: it is heard too.
    const double onOldDefault = onNewDefault + 0.5;
    speakers.play(testing::TimedPlayback::tone(0.1, 0.5f), rig.at(onOldDefault));
    const double end = onOldDefault + 0.4;
    testing::sleepUntil(rig.clock, rig.at(end));
    recorder.stop();

    const std::vector<float> track = rig.track(file);
    EXPECT_NEAR(double(track.size()) / 48000, end, 0.1);
    // Each pair is where the search begins and where the tone is due. The search has to begin
    // after the tone before it: the first ends at 0.5 s, so the second is looked for from 0.6 s
    // on.
    const std::vector<std::pair<double, double>> tones{{0, 0.4}, {0.6, onNewDefault}, {onNewDefault + 0.2, onOldDefault}};
    for (const auto& [from, expected] : tones) {
        const std::optional<double> heard = testing::onset(track, from);
        ASSERT_TRUE(heard) << expected;
        EXPECT_NEAR(*heard, expected, 0.03) << expected;
        EXPECT_NEAR(testing::peak(track, expected, expected + 0.1), 0.5f, 0.05f) << expected;
    }
    // Between them, the silence the sinks played.
    EXPECT_LT(testing::peak(track, 0.6, onNewDefault - 0.05), 0.01f);
}

TEST_F(SystemAudioRecorderSoundServerTest, TheTwoTracksOfOneRecordingLineUp) {
    SystemAudioRecorder others(rig.services());
    MicrophoneRecorder me(rig.services());
    testing::TimedPlayback speakers(SoundServerTest::speakers);
    testing::TimedPlayback microphone(microphoneFeed);
    // As a meeting starts them: the other applications first, from one time.
    rig.beginTimeline();
    // Both recorders get the same start time although they start one after the other. This is what
    // makes a given frame stand for the same moment in both files.
    others.start(rig.dir / "others.caf", rig.start);
    me.start(rig.dir / "me.caf", rig.start);
    // The same tone goes to both feeds at the same host time, and a second time later on, so that
    // tracks drifting apart would show as well.
    for (const double second : {0.5, 1.2}) {
        speakers.play(testing::TimedPlayback::tone(0.05, 0.8f, 1000), rig.at(second));
        microphone.play(testing::TimedPlayback::tone(0.05, 0.8f, 1000), rig.at(second));
    }
    testing::sleepUntil(rig.clock, rig.at(1.6));
    me.stop();
    others.stop();

    const std::vector<float> othersTrack = rig.track(rig.dir / "others.caf");
    const std::vector<float> meTrack = rig.track(rig.dir / "me.caf");
    // Each track runs to its own stop, and the stops come one after the
    // other, as long apart as the machine takes between them: what must line
    // up is the audio in them. The capture arrives in fragments, and on a
    // busy machine the last one before a stop may still be on its way.
    EXPECT_GE(double(othersTrack.size()) / 48000, 1.6 - 0.1);
    EXPECT_GE(double(meTrack.size()) / 48000, 1.6 - 0.1);
    // Searching from 0.0 finds the tones at 0.5 s, and from 1.0 those at 1.2 s.
    for (const double from : {0.0, 1.0}) {
        const std::optional<double> heardOthers = testing::onset(othersTrack, from);
        const std::optional<double> heardMe = testing::onset(meTrack, from);
        ASSERT_TRUE(heardOthers && heardMe) << from;
        // The two onsets are compared with each other and not with the planned time, so a delay
        // common to both tracks is accepted. They may differ by 0.02 s, which is 960 frames.
        EXPECT_NEAR(*heardOthers, *heardMe, 0.02) << from;
    }
}

}  // namespace
}  // namespace tovira
