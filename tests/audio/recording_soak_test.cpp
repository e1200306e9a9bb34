// A recording of both tracks kept up while the desktop changes under it:
// the default sink and source switch every few seconds, players come and go,
// and the sound server is killed and started again once. Bounded for CI;
// TOVIRA_SOAK_SECONDS makes it run longer by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/capture_rig.h"
#include "audio/microphone_recorder.h"
#include "audio/system_audio_recorder.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/sound_server_tools.h"
#include "platform/linux/timed_playback.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

double soakSeconds() {
    const char* setting = std::getenv("TOVIRA_SOAK_SECONDS");
    const double seconds = setting != nullptr ? std::atof(setting) : 0;
    return seconds >= 12 ? seconds : 16;
}

class RecordingSoakSoundServerTest : public testing::SoundServerTest {};

TEST_F(RecordingSoakSoundServerTest, BothTracksCoverTheWholeTimeThroughSwitchesAndARestartOfTheServer) {
    testing::PrivateSoundServer server;
    ASSERT_TRUE(server.started());
    const std::string address = server.address();
    const auto pactl = [&](const char* command, const std::string& device) {
        return testing::runProgram({"pactl", "--server=" + address, command, device});
    };
    testing::LiveCaptureRig rig(address);
    SystemAudioRecorder others(rig.services());
    MicrophoneRecorder me(rig.services());
    rig.beginTimeline();
    others.start(rig.dir / "others.caf", rig.start);
    me.start(rig.dir / "me.caf", rig.start);

    const double total = soakSeconds();
    const int restartAt = int(total / 2);
    // The seconds whose middle has a tone in each track, and where the
    // server was away (or just back, its timing still settling).
    std::vector<double> othersTones;
    std::vector<double> meTones;
    double awayFrom = 0;
    double backAt = 0;
    bool headsetDefault = false;
    for (int second = 0; second + 1 < int(total); ++second) {
        testing::sleepUntil(rig.clock, rig.at(second));
        if (second == restartAt) {
            awayFrom = second;
            server.stop();
            ASSERT_TRUE(server.start());
            headsetDefault = false;
            // Playing resumes at a whole second, a second after the layer looks for the server again.
            backAt = std::ceil(double(rig.clock.hostTime() - rig.start) / 1e9) + 2;
            continue;
        }
        if (second > awayFrom && second < backAt) continue;
        if (second % 3 == 1) {
            headsetDefault = !headsetDefault;
            ASSERT_TRUE(pactl("set-default-sink", headsetDefault ? headsetFeed : speakers));
            ASSERT_TRUE(pactl("set-default-source", headsetDefault ? headset : microphone));
        }
        // Players of their own each second: to the default sink, and into
        // the default source's feed.
        const double at = second + 0.5;
        testing::TimedPlayback output(headsetDefault ? headsetFeed : speakers, address);
        testing::TimedPlayback input(headsetDefault ? headsetFeed : microphoneFeed, address);
        output.play(testing::TimedPlayback::tone(0.2, 0.5f), rig.at(at));
        input.play(testing::TimedPlayback::tone(0.2, 0.5f), rig.at(at));
        othersTones.push_back(at);
        meTones.push_back(at);
        testing::sleepUntil(rig.clock, rig.at(at + 0.3));
    }
    testing::sleepUntil(rig.clock, rig.at(total));
    me.stop();
    others.stop();

    for (const auto& [name, tones] : {std::pair{"others.caf", othersTones}, std::pair{"me.caf", meTones}}) {
        SCOPED_TRACE(name);
        const std::vector<float> track = rig.track(rig.dir / name);
        // The whole time, the outage as silence.
        EXPECT_NEAR(double(track.size()) / 48000, total, 0.15);
        int heard = 0;
        for (const double at : tones) {
            // A fresh server times its audio within a tenth at first.
            const double slack = at < backAt + 2 && at > awayFrom ? 0.1 : 0.03;
            if (testing::peak(track, at - slack, at + 0.2 + slack) > 0.3f) {
                ++heard;
            } else {
                ADD_FAILURE() << "no tone at " << at;
            }
            if (at >= backAt + 2 || at < awayFrom) {
                EXPECT_LT(testing::peak(track, at + 0.2 + slack, at + 0.9), 0.01f) << "after " << at;
            }
        }
        EXPECT_EQ(heard, int(tones.size()));
        EXPECT_LT(testing::peak(track, awayFrom + 0.1, backAt - 0.1), 0.01f);
    }
    pactl("set-default-sink", speakers);
}

}  // namespace
}  // namespace tovira
