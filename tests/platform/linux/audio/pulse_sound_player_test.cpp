/*
 * Checks the sound player in two settings. One fixture gives it a socket path where no server
 * listens, so file lookup and logging run without audio; the other plays through a sound server
 * and measures what the speakers' monitor picked up. There heard() reduces a recording to its peak
 * and audible span, and the tests compare these with the known loudness and length of the sound
 * files. The recording is opened before play(), or the start of the sound could be missed.
 */
#include "platform/linux/audio/pulse_sound_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "platform/linux/sound_server.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

const fs::path sounds = fs::path(buildSettings::resourceDirectory) / "sounds";

// Where a recording sounds: its loudest sample and the span of samples above
// a threshold, in seconds from the start of the recording.
struct Heard {
    float peak = 0;
    std::optional<double> first;
    std::optional<double> last;
    // Both ends are set together, so testing `first` alone is enough; a silent recording gives 0.
    double span() const { return first ? *last - *first : 0; }
};

Heard heard(const std::vector<float>& samples, float threshold) {
    Heard result;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const float level = std::abs(samples[index]);
        result.peak = std::max(result.peak, level);
        if (level > threshold) {
            // `first` keeps the earliest loud sample while `last` moves on with each one; index
            // 24000 becomes 0.5 s.
            if (!result.first) result.first = double(index) / 48000;
            result.last = double(index) / 48000;
        }
    }
    return result;
}

class PulseSoundPlayerTest : public ::testing::Test {
protected:
    // A player that reaches no server at all.
    PulseSoundPlayer silentPlayer(const fs::path& folder) {
        // No test creates this socket, so connecting fails even on a machine where a sound server
        // runs.
        return PulseSoundPlayer(folder, logger, "unix:" + (dir / "no-server").string());
    }

    testing::TempDir dir;
    // Declared before `logger`, whose initializer uses it: members are initialized in declaration
    // order.
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    Logger logger{log, "sounds"};
};

TEST_F(PulseSoundPlayerTest, FindsTheWavFilesOfItsFolderByName) {
    fs::copy_file(sounds / "record-start.wav", dir / "record-start.wav");
    dir.write("broken.wav", "RIFF, but nothing after");
    // Would be found if a name with a slash were simply joined to the folder.
    dir.write("sub/record-start.wav", "");
    PulseSoundPlayer player = silentPlayer(dir.path());

    Sound* sound = player.sound("record-start");
    ASSERT_NE(sound, nullptr);
    // A repeated lookup must give the same object.
    EXPECT_EQ(player.sound("record-start"), sound);
    for (const char* name : {"missing", "", ".", "..", "sub/record-start", "../sounds/record-start"}) {
        EXPECT_EQ(player.sound(name), nullptr) << name;
    }
    // An unknown name is an ordinary answer, not an error worth logging.
    EXPECT_TRUE(log->records().empty());

    // The file exists but cannot be read: each lookup gives null, yet only one record is logged.
    EXPECT_EQ(player.sound("broken"), nullptr);
    EXPECT_EQ(player.sound("broken"), nullptr);
    ASSERT_EQ(log->records().size(), 1u);
    EXPECT_TRUE(log->contains(LogLevel::error, "Could not read the sound broken"));
}

TEST_F(PulseSoundPlayerTest, WithoutAServerSoundsAreSilentAndThatIsLoggedOnce) {
    PulseSoundPlayer player = silentPlayer(sounds);
    for (const char* name : {"record-start", "record-stop", "record-start"}) {
        Sound* sound = player.sound(name);
        ASSERT_NE(sound, nullptr) << name;
        // Stopping a sound that never played must do no harm.
        sound->stop();
        sound->setVolume(0.5f);
        sound->play();
    }
    ASSERT_EQ(log->records().size(), 1u);
    EXPECT_TRUE(log->contains(LogLevel::error, "No sound server answers"));
}

class PulseSoundPlayerSoundServerTest : public testing::SoundServerTest {
protected:
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    PulseSoundPlayer player{sounds, Logger(log, "sounds")};
};

TEST_F(PulseSoundPlayerSoundServerTest, PlaysIntoTheDefaultSinkAtTheVolumeSet) {
    Sound* sound = player.sound("record-start");
    ASSERT_NE(sound, nullptr);
    testing::SourceRecording recording(speakersMonitor);
    sound->setVolume(0.5f);
    sound->play();
    // The file peaks at half scale and lasts 0.46 s.
    const Heard cue = heard(recording.read(0.8), 0.01f);
    // Half scale at volume 0.5 gives 0.25.
    EXPECT_NEAR(cue.peak, 0.25f, 0.02f);
    EXPECT_GT(cue.span(), 0.3);
    EXPECT_LT(cue.span(), 0.5);
    EXPECT_TRUE(log->records().empty());
}

TEST_F(PulseSoundPlayerSoundServerTest, AStoppedSoundEndsAndPlaysAgainFromItsStart) {
    Sound* sound = player.sound("welcome");
    ASSERT_NE(sound, nullptr);
    testing::SourceRecording recording(speakersMonitor);
    sound->play();
    EXPECT_GT(heard(recording.read(0.2), 0.01f).peak, 0.1f);
    sound->stop();
    // The sound is 1.35 s long: what was under way ends within a few buffers.
    const Heard afterStop = heard(recording.read(0.8), 0.001f);
    // Without the stop some 1.15 s would remain after the first 0.2 s, and `last` would lie near
    // 0.8. Complete silence passes as 0.
    EXPECT_LT(afterStop.last.value_or(0), 0.5);

    sound->play();
    sound->play();  // while it sounds: nothing more
    const Heard again = heard(recording.read(1.6), 0.001f);
    // A second copy queued behind the first would stretch the span beyond 1.4 s; one mixed on top
    // would raise the peak towards 1.
    EXPECT_GT(again.span(), 1.1);
    EXPECT_LT(again.span(), 1.4);
    EXPECT_NEAR(again.peak, 0.5f, 0.05f);
}

}  // namespace
}  // namespace tovira
