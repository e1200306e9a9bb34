#include "platform/linux/audio/pulse_audio_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/main_queue.h"
#include "platform/audio_buffer.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/sound_server.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

constexpr double rate = 48000;

// A quiet hum under the whole "others" track marks where playback stands
// in a recording; the two loud tones are what the tests listen for.
constexpr double length = 4.0;
constexpr float humLevel = 0.05f;
constexpr double humFrequency = 200;
constexpr double othersTone = 2.0;  // 440 Hz in "others"
constexpr double meTone = 3.0;      // 880 Hz in "me"
constexpr double toneLength = 0.3;

void addSine(std::vector<float>& samples, double from, double seconds, double frequency, float level) {
    const auto first = static_cast<std::size_t>(from * rate);
    const auto count = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
        samples[first + i] += level * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    }
}

void writeTrack(AudioFile& files, const std::filesystem::path& file, const std::vector<float>& samples) {
    const AudioFormat format{rate, 1, SampleKind::float32, true};
    auto writer = files.createForWriting(file, format.fileSettings(), SampleKind::float32, true);
    auto buffer = AudioBuffer::make(format, static_cast<std::uint32_t>(samples.size()));
    ASSERT_TRUE(buffer);
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->samples<float>(0).begin());
    writer->write(*buffer);
}

// The loudness of a recording in 5 ms windows.
std::vector<double> levels(const std::vector<float>& samples) {
    constexpr std::size_t window = 240;
    std::vector<double> result;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
        result.push_back(std::sqrt(sum / window));
    }
    return result;
}

// Seconds from the start of the recording to the windows where the level
// first passes `threshold` after a quiet spell of `quiet` seconds.
std::vector<double> onsets(const std::vector<double>& level, double threshold, double quiet) {
    std::vector<double> result;
    double quietFor = quiet;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i] > threshold) {
            if (quietFor >= quiet) result.push_back(double(i) * 0.005);
            quietFor = 0;
        } else {
            quietFor += 0.005;
        }
    }
    return result;
}

// The frequency of a steady tone from its zero crossings.
double frequencyAt(const std::vector<float>& samples, double from, double seconds) {
    const auto first = static_cast<std::size_t>(from * rate);
    const auto count = static_cast<std::size_t>(seconds * rate);
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + count && i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    return crossings / 2.0 / seconds;
}

class PulseAudioPlayerSoundServerTest : public testing::SoundServerTest {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        if (IsSkipped()) return;
        std::vector<float> others(static_cast<std::size_t>(length * rate));
        std::vector<float> me(static_cast<std::size_t>(length * rate));
        addSine(others, 0, length, humFrequency, humLevel);
        addSine(others, othersTone, toneLength, 440, 0.6f);
        addSine(me, meTone, toneLength, 880, 0.6f);
        writeTrack(files, dir / "others.caf", others);
        writeTrack(files, dir / "me.caf", me);
        player = std::make_unique<PulseAudioPlayer>(queue, files);
        std::optional<double> duration;
        bool loaded = false;
        player->load({dir / "me.caf", dir / "others.caf"}, [&](std::optional<double> d) {
            duration = d;
            loaded = true;
        });
        while (!loaded && queue.waitForPosted(20)) {
        }
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(duration);
        EXPECT_NEAR(*duration, length, 1e-9);
        player->setEndHandler([this] { ended = true; });
    }

    // The tones' places in playback time: from the hum's onset, scaled by
    // the playback rate.
    struct Heard {
        std::vector<float> samples;
        double start = 0;
        std::vector<double> tones;  // seconds of recording after the start
    };
    Heard listen(testing::SourceRecording& recording, double seconds) {
        Heard heard;
        heard.samples = recording.read(seconds);
        const auto level = levels(heard.samples);
        const auto hum = onsets(level, humLevel * 0.3, 0.2);
        EXPECT_FALSE(hum.empty()) << "nothing was played";
        if (hum.empty()) return heard;
        heard.start = hum.front();
        // To the sample: the first loud one of each tone.
        for (double onset : onsets(level, 0.2, 0.2)) {
            auto at = static_cast<std::size_t>(std::max(0.0, onset - 0.005) * rate);
            while (at < heard.samples.size() && std::abs(heard.samples[at]) < 0.3f) ++at;
            heard.tones.push_back(double(at) / rate - heard.start);
        }
        return heard;
    }

    testing::TempDir dir;
    MediaAudioFile files;
    ManualClock clock;
    ManualMainQueue queue{clock};
    std::unique_ptr<PulseAudioPlayer> player;
    bool ended = false;
};

TEST_F(PulseAudioPlayerSoundServerTest, BothTracksSoundAtTheirTimesAndTheEndIsReported) {
    testing::SourceRecording recording(speakersMonitor);
    player->play(1);
    const Heard heard = listen(recording, length + 0.8);
    ASSERT_EQ(heard.tones.size(), 2u);
    EXPECT_NEAR(heard.tones[0], othersTone, 0.03);
    EXPECT_NEAR(heard.tones[1], meTone, 0.03);
    EXPECT_NEAR(frequencyAt(heard.samples, heard.start + othersTone + 0.05, 0.2), 440, 440 * 0.02);
    while (!ended && queue.waitForPosted(10)) {
    }
    EXPECT_TRUE(ended);
    EXPECT_NEAR(player->currentTime(), length, 1e-9);
}

TEST_F(PulseAudioPlayerSoundServerTest, AtOneAndAHalfTheTonesComeSoonerAtTheirOwnPitch) {
    testing::SourceRecording recording(speakersMonitor);
    player->play(1.5);
    const Heard heard = listen(recording, length / 1.5 + 0.6);
    ASSERT_EQ(heard.tones.size(), 2u);
    EXPECT_NEAR(heard.tones[0], othersTone / 1.5, 0.03);
    EXPECT_NEAR(heard.tones[1], meTone / 1.5, 0.03);
    EXPECT_NEAR(frequencyAt(heard.samples, heard.start + heard.tones[0] + 0.05, 0.1), 440, 440 * 0.02);
    EXPECT_NEAR(frequencyAt(heard.samples, heard.start + heard.tones[1] + 0.05, 0.1), 880, 880 * 0.02);
}

TEST_F(PulseAudioPlayerSoundServerTest, ASeekPlaysFromTheExactPlace) {
    player->seek(2.5);
    testing::SourceRecording recording(speakersMonitor);
    player->play(1);
    const Heard heard = listen(recording, 2.0);
    ASSERT_EQ(heard.tones.size(), 1u);  // the 2.0 s tone is behind
    EXPECT_NEAR(heard.tones[0], meTone - 2.5, 0.03);
}

TEST_F(PulseAudioPlayerSoundServerTest, APauseFallsSilentAtOnceAndPlayResumesWhereItWas) {
    testing::SourceRecording recording(speakersMonitor);
    player->play(1);
    const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player->currentTime() < 0.6 && std::chrono::steady_clock::now() < budget) std::this_thread::yield();
    player->pause();
    // The stimulus: half a second of pause, as a user's.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Where the paused player stands, as its window shows it.
    const double pausedAt = player->currentTime();
    player->play(1);
    const auto samples = recording.read(3.5);
    const auto level = levels(samples);
    // The hum stops and starts again: the gap is the 0.5 s between the
    // calls, less what was still heard after the pause (at most 0.1 s).
    const auto starts = onsets(level, humLevel * 0.3, 0.05);
    ASSERT_EQ(starts.size(), 2u);
    double lastBefore = starts[0];
    for (std::size_t i = 0; i < level.size() && double(i) * 0.005 < starts[1]; ++i) {
        if (level[i] > humLevel * 0.3) lastBefore = double(i) * 0.005;
    }
    EXPECT_GE(starts[1] - lastBefore, 0.4);
    // Everything before the pause was heard once, and what follows continues from there.
    EXPECT_NEAR(lastBefore - starts[0], pausedAt, 0.05);
    const auto tones = onsets(level, 0.2, 0.2);
    ASSERT_FALSE(tones.empty());
    EXPECT_NEAR(tones[0] - starts[1], othersTone - pausedAt, 0.05);
}

}  // namespace
}  // namespace tovira
