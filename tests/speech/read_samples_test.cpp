/*
 * Tests readSamples, which opens a track, reads the stretch between two times and gives its first
 * channel as float samples at 16 kHz. The fixture writes real files with a 440 Hz tone, and
 * worstError compares the result with the same formula, so a shift in time or a wrong level shows
 * as well as a wrong count. The last tests cover errors: a failed conversion becomes a
 * LocalAIError, while a file that cannot be opened stays an AudioFileError.
 */
#include "speech/read_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "models/local_ai_error.h"
#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

float tone(double seconds) { return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * seconds)); }

// One second of the tone at `rate` in the first channel, silence in the others.
void writeTone(AudioFileWriter& writer, double seconds = 1) {
    const AudioFormat& format = writer.processingFormat();
    const auto frames = static_cast<std::uint32_t>(seconds * format.sampleRate);
    auto buffer = AudioBuffer::make(format, frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        // The time comes from the frame number and the format's own rate, so the tone is the same
        // at each rate.
        buffer->samples<float>(0)[frame] = tone(frame / format.sampleRate);
    }
    writer.write(*buffer);
    writer.close();
}

// The largest difference from the tone from sample `from` on, the samples
// starting at `start` seconds.
float worstError(const std::vector<float>& samples, double start, std::size_t from = 0) {
    // Sample index lies at start + index / 16'000 s: with start 0.25, sample 4'000 is compared
    // with the tone at 0.5 s. An empty vector gives 0, so the callers check the size first.
    float worst = 0;
    for (std::size_t index = from; index < samples.size(); ++index) {
        worst = std::max(worst, std::abs(samples[index] - tone(start + double(index) / speechSampleRate)));
    }
    return worst;
}

class ReadSamplesTest : public ::testing::Test {
protected:
    fs::path toneFile(const char* name, double rate, std::uint32_t channels) {
        const fs::path file = dir / name;
        auto writer =
            files.createForWriting(file, {rate, channels, SampleEncoding::float32}, SampleKind::float32, false);
        writeTone(*writer);
        return file;
    }

    testing::TempDir dir;
    MediaAudioFile files;
    SoxrAudioConverter converter;
};

TEST_F(ReadSamplesTest, GivesTheFirstChannelAt16kHzToTheEndOfTheStretch) {
    const std::vector<float> samples = readSamples(files, converter, toneFile("stereo.caf", 48000, 2), 0, 1);
    // All of it: the converter's last milliseconds are not left behind.
    ASSERT_EQ(samples.size(), 16'000u);
    // The first channel as it is; a mix with the silent second would halve it.
    EXPECT_LT(worstError(samples, 0, 100), 0.01f);
}

TEST_F(ReadSamplesTest, ReadsTheStretchAskedWithinTheFile) {
    const fs::path file = toneFile("me.caf", 48000, 1);
    // The file lasts 1 s and a stretch is cut to it: 0.5 to 5 ends at 1, and -1 to 0.5 starts at
    // 0, each 0.5 * 16'000 = 8'000 samples. An empty, reversed or later stretch gives no samples
    // and no error.
    const struct {
        double from;
        double to;
        std::size_t samples;
    } cases[] = {{0.25, 0.75, 8'000}, {0.5, 5, 8'000}, {-1, 0.5, 8'000}, {0.3, 0.3, 0}, {0.8, 0.2, 0}, {2, 3, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.from) + " to " + std::to_string(test.to));
        const std::vector<float> samples = readSamples(files, converter, file, test.from, test.to);
        ASSERT_EQ(samples.size(), test.samples);
        if (!samples.empty()) {
            // The first 100 samples, about 6 ms, are skipped, as a resampler is least exact at the
            // edge of its input.
            EXPECT_LT(worstError(samples, std::max(0.0, test.from), 100), 0.01f);
        }
    }
}

TEST_F(ReadSamplesTest, HandsOn16kHzSamplesAsTheyAre) {
    const fs::path file = dir / "phrase.caf";
    auto writer = files.createForWriting(file, {16000, 1, SampleEncoding::int16}, SampleKind::int16, false);
    auto buffer = AudioBuffer::make(writer->processingFormat(), 100'000);
    buffer->setFrameLength(100'000);
    for (std::uint32_t frame = 0; frame < 100'000; ++frame) {
        // The subtraction is unsigned and wraps below zero; the cast brings frame 0 back to -1000.
        // The ramp climbs to 999 and starts over every 2'000 frames.
        buffer->samples<std::int16_t>(0)[frame] = std::int16_t(frame % 2000 - 1000);
    }
    writer->write(*buffer);
    writer->close();

    const std::vector<float> samples = readSamples(files, converter, file, 1, 6.25);
    ASSERT_EQ(samples.size(), 84'000u);
    for (std::size_t index = 0; index < samples.size(); index += 997) {
        // The stretch starts at 1 s, so sample index is frame index + 16'000 of the file. Exact
        // equality is fair, as an int16 value over 32768 fits a float without rounding; resampling
        // would blur the jumps of the ramp.
        EXPECT_EQ(samples[index], float((index + 16'000) % 2000) / 32768 - 1000.0f / 32768);
    }
}

TEST_F(ReadSamplesTest, ReadsCompressedTracks) {
    const fs::path file = dir / "others.m4a";
    writeTone(*FfmpegAudioExport().createM4a(file, {48000, 1, 64000}));
    const std::vector<float> samples = readSamples(files, converter, file, 0, 1);
    // Lossy coding keeps neither the exact length nor the exact wave, so the limits are wider: 350
    // samples are about 22 ms, the 2'000 skipped below 125 ms.
    EXPECT_NEAR(double(samples.size()), 16'000, 350);
    EXPECT_LT(worstError(samples, 0, 2'000), 0.05f);
}

// Conversions that cannot be made, or that fail on the first buffer.
class FailingConverter final : public AudioConverter {
public:
    explicit FailingConverter(bool refuses) : refuses_(refuses) {}

    std::unique_ptr<AudioConversion> makeConversion(const AudioFormat& input, const AudioFormat& output,
                                                    bool) override {
        // Fails either here, when the conversion is asked for, or later in Failing::convert, with
        // the same error type.
        if (refuses_) throw AudioConversionError("no such conversion");
        return std::make_unique<Failing>(input, output);
    }

private:
    class Failing final : public AudioConversion {
    public:
        Failing(const AudioFormat& input, const AudioFormat& output) : input_(input), output_(output) {}
        const AudioFormat& inputFormat() const override { return input_; }
        const AudioFormat& outputFormat() const override { return output_; }
        void convert(const AudioBuffer&, AudioBuffer&) override { throw AudioConversionError("resampling failed"); }

    private:
        AudioFormat input_;
        AudioFormat output_;
    };

    bool refuses_;
};

TEST_F(ReadSamplesTest, FailsWithNoAudioWhenTheSamplesCannotBeConverted) {
    // At 48 kHz the samples have to be converted, so the failing converter is reached.
    const fs::path file = toneFile("me.caf", 48000, 1);
    for (const bool refuses : {true, false}) {
        SCOPED_TRACE(refuses ? "refused" : "failed");
        FailingConverter failing(refuses);
        try {
            readSamples(files, failing, file, 0, 1);
            ADD_FAILURE() << "converted";
        } catch (const LocalAIError& error) {
            EXPECT_EQ(error.kind(), LocalAIError::Case::noAudio);
        }
    }
}

TEST_F(ReadSamplesTest, PassesOnTheFailureToOpenTheFile) {
    EXPECT_THROW(readSamples(files, converter, dir / "missing.caf", 0, 1), AudioFileError);
    EXPECT_THROW(readSamples(files, converter, dir.write("broken.caf", "caff but not really"), 0, 1), AudioFileError);
}

}  // namespace
}  // namespace tovira
