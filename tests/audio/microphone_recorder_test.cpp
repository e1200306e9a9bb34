#include "audio/microphone_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture_rig.h"
#include "audio/recording_error.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/sound_server_tools.h"
#include "platform/linux/timed_playback.h"
#include "support/child_process.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using Step = FakeAudioHardware::Step;

const AudioStreamDescription mono48k{48000, 1, SampleKind::float32, true};
const AudioStreamDescription stereo44k{44100, 2, SampleKind::float32, true};

constexpr AudioObjectID builtIn = 41;
constexpr AudioObjectID headset = 42;

class MicrophoneRecorderTest : public ::testing::Test {
protected:
    MicrophoneRecorderTest() {
        rig.hardware.addDevice(builtIn, "MacBook Pro Microphone", {mono48k});
        rig.hardware.addDevice(headset, "Headset", {stereo44k});
        rig.hardware.setDefaultInputDevice(builtIn);
    }

    // Lets the recorder's control queue take up a change of the default input.
    void settle() { recorder->control().sync([] {}); }

    bool leftNothingBehind() const {
        return rig.hardware.ioProcs().empty() &&
               rig.hardware.listenerCount(AudioHardware::Property::defaultInputDevice) == 0;
    }

    testing::CaptureRig rig;
    std::optional<MicrophoneRecorder> recorder{rig.services()};
};

TEST_F(MicrophoneRecorderTest, EveryFailingStepTellsItsStepAndLeavesNoDeviceObjectBehind) {
    const std::vector<testing::FailingStart> cases{
        {"the default device cannot be read", [](auto& hardware) { hardware.fail(Step::defaultInputDevice, -50); },
         RecordingError::Case::microphone, "Не вдалося увімкнути мікрофон (find the microphone, -50)."},
        {"no default device", [](auto& hardware) { hardware.setDefaultInputDevice(noAudioObject); },
         RecordingError::Case::noMicrophone,
         "Не знайдено мікрофон. Підключіть його або виберіть у налаштуваннях звуку."},
        {"the streams cannot be listed", [](auto& hardware) { hardware.fail(Step::inputStreams, 560947818); },
         RecordingError::Case::microphone, "Не вдалося увімкнути мікрофон (list the input streams, 560947818)."},
        {"a device without input streams",
         [](auto& hardware) {
             hardware.addDevice(7, "Speakers", {});
             hardware.setDefaultInputDevice(7);
         },
         RecordingError::Case::noMicrophone,
         "Не знайдено мікрофон. Підключіть його або виберіть у налаштуваннях звуку."},
        {"the format cannot be read", [](auto& hardware) { hardware.fail(Step::streamFormat, 2003332927); },
         RecordingError::Case::microphone, "Не вдалося увімкнути мікрофон (read the input format, 2003332927)."},
        {"a format of no use",
         [](auto& hardware) {
             hardware.addDevice(7, "Odd", {{48000, 1, std::nullopt, true}});
             hardware.setDefaultInputDevice(7);
         },
         RecordingError::Case::format, "Невідомий формат звуку."},
        {"the reader cannot be added", [](auto& hardware) { hardware.fail(Step::createIOProc, 6); },
         RecordingError::Case::microphone, "Не вдалося увімкнути мікрофон (add the reader, 6)."},
        {"the device does not start", [](auto& hardware) { hardware.fail(Step::startDevice, -50); },
         RecordingError::Case::microphone, "Не вдалося увімкнути мікрофон (start the device, -50)."},
    };
    for (const testing::FailingStart& test : cases) {
        SCOPED_TRACE(test.name);
        testing::CaptureRig failing;
        failing.hardware.addDevice(builtIn, "Built-in", {mono48k});
        failing.hardware.setDefaultInputDevice(builtIn);
        test.arrange(failing.hardware);
        MicrophoneRecorder microphone(failing.services());
        try {
            microphone.start(failing.dir / "me.caf", failing.start);
            ADD_FAILURE() << "started";
        } catch (const RecordingError& error) {
            EXPECT_EQ(error.kind(), test.error);
            EXPECT_EQ(error.description(), test.description);
        }
        EXPECT_TRUE(failing.hardware.ioProcs().empty());
        EXPECT_EQ(failing.hardware.listenerCount(AudioHardware::Property::defaultInputDevice), 0u);
        microphone.stop();
    }
}

TEST_F(MicrophoneRecorderTest, WritesEachBufferAtItsHostTimeAndPadsToTheStop) {
    const fs::path file = rig.dir / "me.caf";
    recorder->start(file, rig.start);
    const auto procs = rig.hardware.ioProcs();
    ASSERT_EQ(procs.size(), 1u);
    EXPECT_EQ(procs.front().device, builtIn);
    EXPECT_TRUE(procs.front().running);

    rig.hardware.deliver(builtIn, testing::constant(24000, 0.25f), 1, rig.at(0));
    // Half a second late: the gap becomes silence.
    rig.hardware.deliver(builtIn, testing::constant(4800, 0.5f), 1, rig.at(1.0));
    // Without a host time it follows directly, and is metered at the current time.
    rig.clock.advance(1.2);
    rig.hardware.deliver(builtIn, testing::constant(4800, 0.75f), 1, std::nullopt);
    const TrackMeter meter = recorder->meter();
    EXPECT_EQ(meter.lastBuffer, rig.at(1.2));
    EXPECT_EQ(meter.lastSound, rig.at(1.2));
    EXPECT_GT(meter.level, 0.9f);

    rig.clock.advance(1.8);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
    const std::vector<float> track = rig.track(file);
    ASSERT_EQ(track.size(), 3u * 48000);
    EXPECT_EQ(track[0], 0.25f);
    EXPECT_EQ(track[23999], 0.25f);
    EXPECT_EQ(*std::max_element(track.begin() + 24000, track.begin() + 48000), 0.0f);
    EXPECT_EQ(track[48000], 0.5f);
    EXPECT_EQ(track[52799], 0.5f);
    EXPECT_EQ(track[52800], 0.75f);
    EXPECT_EQ(track[57599], 0.75f);
    EXPECT_EQ(*std::max_element(track.begin() + 57600, track.end()), 0.0f);
}

TEST_F(MicrophoneRecorderTest, TheFirstAudioSitsAtItsTimeHoweverSoonAfterTheReferenceItCame) {
    const fs::path file = rig.dir / "me.caf";
    recorder->start(file, rig.start);
    // 25 ms after the reference, as long as a device may take to start.
    rig.hardware.deliver(builtIn, testing::constant(480, 0.5f), 1, rig.at(0.025));
    rig.hardware.deliver(builtIn, testing::constant(480, 0.25f), 1, rig.at(0.035));
    recorder->stop();
    const std::vector<float> track = rig.track(file);
    ASSERT_EQ(track.size(), 1200u + 960);
    EXPECT_EQ(*std::max_element(track.begin(), track.begin() + 1200), 0.0f);
    EXPECT_EQ(track[1200], 0.5f);
    EXPECT_EQ(track[1680], 0.25f);
}

TEST_F(MicrophoneRecorderTest, FollowsTheDefaultInputWithoutABreakInTheTrack) {
    const fs::path file = rig.dir / "me.caf";
    recorder->start(file, rig.start);
    rig.hardware.deliver(builtIn, testing::constant(48000, 0.25f), 1, rig.at(0));

    rig.hardware.setDefaultInputDevice(headset);
    settle();
    const auto procs = rig.hardware.ioProcs();
    ASSERT_EQ(procs.size(), 1u);
    EXPECT_EQ(procs.front().device, headset);
    EXPECT_TRUE(procs.front().running);
    // The old device delivers no more; the new one's stereo at 44.1 kHz is
    // converted, and sits at its time.
    rig.hardware.deliver(builtIn, testing::constant(4800, 0.9f), 1, rig.at(1.0));
    rig.hardware.deliver(headset, testing::constant(44100, 0.5f, 2), 2, rig.at(2.0));

    rig.hardware.clearCalls();
    rig.hardware.setDefaultInputDevice(headset);
    settle();
    EXPECT_EQ(rig.hardware.calls(), std::vector<Step>{Step::defaultInputDevice});

    rig.clock.advance(3);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
    const std::vector<float> track = rig.track(file);
    // What the converter still holds is less than a tenth, so no silence follows.
    ASSERT_NEAR(double(track.size()), 3.0 * 48000, 4800);
    EXPECT_EQ(track[47999], 0.25f);
    EXPECT_EQ(*std::max_element(track.begin() + 48000, track.begin() + 96000), 0.0f);
    // The converter's first output comes a little late; the tone is there
    // well inside its second.
    EXPECT_NEAR(track[96000 + 24000], 0.5f, 0.01f);
}

TEST_F(MicrophoneRecorderTest, AMoveThatFailsLeavesTheRecorderWithoutADeviceUntilTheNext) {
    recorder->start(rig.dir / "me.caf", rig.start);
    rig.hardware.fail(Step::startDevice, -50);
    rig.hardware.setDefaultInputDevice(headset);
    settle();
    EXPECT_TRUE(rig.hardware.ioProcs().empty());

    rig.hardware.fail(Step::startDevice, audioOK);
    rig.hardware.setDefaultInputDevice(builtIn);
    settle();
    ASSERT_EQ(rig.hardware.ioProcs().size(), 1u);
    EXPECT_EQ(rig.hardware.ioProcs().front().device, builtIn);

    // Unplugging the last microphone leaves none to move to.
    rig.hardware.removeDevice(builtIn);
    settle();
    EXPECT_TRUE(rig.hardware.ioProcs().empty());
    rig.clock.advance(1);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
    EXPECT_EQ(rig.track(rig.dir / "me.caf").size(), 48000u);
}

TEST_F(MicrophoneRecorderTest, WithoutAFileItMetersAndWritesNothing) {
    recorder->start(std::nullopt, rig.start);
    rig.hardware.deliver(builtIn, testing::constant(480, 1.0f), 1, rig.at(0.5));
    EXPECT_EQ(recorder->meter().lastBuffer, rig.at(0.5));
    EXPECT_FLOAT_EQ(recorder->meter().level, 1.0f);
    rig.clock.advance(1);
    recorder->stop();
    EXPECT_TRUE(fs::is_empty(rig.dir.path()));
    // The meter keeps its last values after the stop.
    EXPECT_EQ(recorder->meter().lastBuffer, rig.at(0.5));
}

TEST_F(MicrophoneRecorderTest, StoppingARecorderThatNeverStartedDoesNothing) {
    recorder->stop();
    recorder->stop();
    EXPECT_TRUE(rig.hardware.calls().empty());
}

TEST_F(MicrophoneRecorderTest, ATrackThatCannotBeCreatedStopsTheStartBeforeAnyDevice) {
    EXPECT_THROW(recorder->start(rig.dir / "missing" / "me.caf", rig.start), AudioFileError);
    EXPECT_TRUE(rig.hardware.calls().empty());
}

TEST_F(MicrophoneRecorderTest, ARecorderThatGoesLetsGoOfItsDeviceAndCompletesItsTrack) {
    const fs::path file = rig.dir / "me.caf";
    recorder->start(file, rig.start);
    rig.hardware.deliver(builtIn, testing::constant(4800, 0.5f), 1, rig.at(0));
    rig.clock.advance(0.5);
    recorder.reset();
    EXPECT_TRUE(leftNothingBehind());
    EXPECT_EQ(rig.track(file).size(), 24000u);
}

TEST_F(MicrophoneRecorderTest, AStartOnARunningRecorderMovesItRatherThanAddingAReader) {
    recorder->start(std::nullopt, rig.start);
    rig.hardware.setDefaultInputDevice(headset);
    settle();
    recorder->start(std::nullopt, rig.start);
    ASSERT_EQ(rig.hardware.ioProcs().size(), 1u);
    EXPECT_EQ(rig.hardware.listenerCount(AudioHardware::Property::defaultInputDevice), 1u);
    recorder->stop();
    EXPECT_TRUE(leftNothingBehind());
}


class MicrophoneRecorderSoundServerTest : public testing::SoundServerTest {
protected:
    void TearDown() override { testing::setDefaultSource(microphone); }

    testing::LiveCaptureRig rig;
};

TEST_F(MicrophoneRecorderSoundServerTest, WhatTheMicrophoneHearsLandsInTheTrackAtItsTime) {
    const fs::path file = rig.dir / "me.caf";
    MicrophoneRecorder recorder(rig.services());
    testing::TimedPlayback feed(microphoneFeed);
    rig.beginTimeline();
    recorder.start(file, rig.start);
    feed.play(testing::TimedPlayback::tone(0.3, 0.5f), rig.at(0.5));
    testing::sleepUntil(rig.clock, rig.at(0.7));
    EXPECT_GT(recorder.meter().level, 0.8f);
    testing::sleepUntil(rig.clock, rig.at(1.2));
    recorder.stop();

    const std::vector<float> track = rig.track(file);
    EXPECT_NEAR(double(track.size()) / 48000, 1.2, 0.05);
    ASSERT_TRUE(testing::onset(track));
    EXPECT_NEAR(*testing::onset(track), 0.5, 0.02);
    EXPECT_NEAR(testing::peak(track, 0.5, 0.8), 0.5f, 0.05f);
    EXPECT_LT(testing::peak(track, 0.85, 1.2), 0.01f);
}

TEST_F(MicrophoneRecorderSoundServerTest, ChangingTheDefaultSourceKeepsOneContinuousTrack) {
    const fs::path file = rig.dir / "me.caf";
    MicrophoneRecorder recorder(rig.services());
    // Written half a second ahead, so that a starved machine leaves no gap
    // in the tones; each tone is therefore asked for further ahead than that.
    testing::TimedPlayback microphoneSound(microphoneFeed, std::nullopt, 0.5);
    testing::TimedPlayback headsetSound(headsetFeed, std::nullopt, 0.5);
    rig.beginTimeline();
    recorder.start(file, rig.start);
    microphoneSound.play(testing::TimedPlayback::tone(0.2, 0.5f), rig.at(0.8));
    // Seconds from the track's start to a host time.
    const auto since = [&](std::uint64_t time) { return Clock::hostTimeToSeconds(time - rig.start); };
    // How many seconds the track holds so far.
    const auto written = [&] {
        try {
            return double(rig.track(file).size()) / 48000;
        } catch (const AudioFileError&) {
            return 0.0;
        }
    };
    ASSERT_TRUE(testing::waitUntil([&] { return written() > 1.1; }, 20)) << "the first tone was not recorded";

    // The switch is the server's and then the recorder's: the sounds after
    // it are timed from when the recorder records the headset alone.
    ASSERT_TRUE(testing::setDefaultSource(headset));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return testing::sourcesRecording("Tovira recording") == std::vector<std::string>{headset}; }, 20))
        << "the recorder did not move to the headset";
    const double moved = since(rig.clock.hostTime());
    // What still goes to the first microphone is no longer heard.
    microphoneSound.play(testing::TimedPlayback::tone(0.2, 0.5f), rig.at(moved + 0.8));
    const double headsetAt = moved + 1.4;
    headsetSound.play(testing::TimedPlayback::tone(0.2, 0.25f), rig.at(headsetAt));
    ASSERT_TRUE(testing::waitUntil([&] { return written() > headsetAt + 0.4; }, 20))
        << "the headset's tone was not recorded";
    // The track ends where the stop began, to within the tenth the writer
    // leaves unpadded.
    const double stopped = since(rig.clock.hostTime());
    recorder.stop();

    const std::vector<float> track = rig.track(file);
    EXPECT_GT(double(track.size()) / 48000, stopped - 0.1);
    EXPECT_LT(double(track.size()) / 48000, stopped + 0.05);
    ASSERT_TRUE(testing::onset(track));
    EXPECT_NEAR(*testing::onset(track), 0.8, 0.02);
    EXPECT_LT(testing::peak(track, 1.05, headsetAt - 0.1), 0.01f);
    // A pause of a switch that lasts no more than a tenth of a second is
    // the writer's to absorb: later audio may come that much early, never late.
    ASSERT_TRUE(testing::onset(track, 1.05));
    EXPECT_GT(*testing::onset(track, 1.05), headsetAt - 0.1);
    EXPECT_LT(*testing::onset(track, 1.05), headsetAt + 0.02);
    EXPECT_NEAR(testing::peak(track, headsetAt, headsetAt + 0.2), 0.25f, 0.03f);
}

TEST_F(MicrophoneRecorderSoundServerTest, AServerThatGoesAwayLeavesAGapAndTheRecordingGoesOnWhenItIsBack) {
    testing::PrivateSoundServer server;
    ASSERT_TRUE(server.started());
    testing::LiveCaptureRig privateRig(server.address());
    const fs::path file = privateRig.dir / "me.caf";
    MicrophoneRecorder recorder(privateRig.services());
    privateRig.beginTimeline();
    recorder.start(file, privateRig.start);
    testing::sleepUntil(privateRig.clock, privateRig.at(0.3));
    server.stop();
    // The layer hears of the loss when its own loop reads the hang-up, which
    // a loaded machine may leave for a while after the server is gone.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            AudioObjectID device = noAudioObject;
            return privateRig.hardware.defaultInputDevice(device) != audioOK;
        },
        20))
        << "the layer did not notice the server was gone";

    // No server: a start fails at its first step, with the server's error.
    MicrophoneRecorder another(privateRig.services());
    try {
        another.start(privateRig.dir / "another.caf", privateRig.clock.hostTime());
        ADD_FAILURE() << "started without a server";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.kind(), RecordingError::Case::microphone);
        EXPECT_EQ(error.step(), "find the microphone");
        EXPECT_NE(error.status(), 0);
    }

    // Back again, the default microphone is heard again, at its time.
    ASSERT_TRUE(server.start());
    testing::TimedPlayback feed(microphoneFeed, server.address());
    const std::uint64_t back = privateRig.clock.hostTime();
    // The layer looks for the server every second.
    testing::sleepUntil(privateRig.clock, back + 1'500'000'000);
    const std::uint64_t at = privateRig.clock.hostTime() + 300'000'000;
    feed.play(testing::TimedPlayback::tone(0.2, 0.5f), at);
    testing::sleepUntil(privateRig.clock, at + 500'000'000);
    // The track ends where the stop began, however long the stop takes.
    const double stopped = Clock::hostTimeToSeconds(privateRig.clock.hostTime() - privateRig.start);
    recorder.stop();

    // A server just started renders ahead for its first seconds, so its
    // timing settles only within the writer's tolerance of a tenth.
    const std::vector<float> track = privateRig.track(file);
    EXPECT_NEAR(double(track.size()) / 48000, stopped, 0.1);
    const double expected = Clock::hostTimeToSeconds(at - privateRig.start);
    ASSERT_TRUE(testing::onset(track));
    EXPECT_NEAR(*testing::onset(track), expected, 0.1);
    EXPECT_LT(testing::peak(track, 0.5, expected - 0.1), 0.01f);
}

}  // namespace
}  // namespace tovira
