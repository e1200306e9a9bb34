/*
 * Checks the FFmpeg reader against files that the exporter writes first, so the tests need no
 * stored recording. writeM4a makes a file of a tone whose value is known for each frame, and
 * readFrames pulls frames back from wherever the reader stands. The result is compared with the
 * tone itself or, after seeks, with one uninterrupted read from the start, which takes the codec's
 * loss out of the comparison. The last test goes through MediaAudioFile, which has to pick the
 * right reader for each of two kinds of file.
 */
#include "platform/linux/audio/ffmpeg_audio_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/media_audio_file.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t rate = 48000;

// A 440 Hz tone, so that a read shifted by a single frame differs clearly.
float tone(std::int64_t frame) {
    return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * double(frame) / rate));
}

// Writes an M4A of `frames` frames: the tone in the first channel, silence
// in the others.
void writeM4a(const fs::path& file, std::int64_t frames, std::uint32_t channels = 1) {
    FfmpegAudioExport exporter;
    auto writer = exporter.createM4a(file, {double(rate), channels, 64000});
    auto buffer = AudioBuffer::make(writer->processingFormat(), 4000);
    for (std::int64_t first = 0; first < frames; first += 4000) {
        // The length is set before the samples are filled, since the inner loop runs to
        // frameLength. The last buffer may be shorter than 4000 frames.
        buffer->setFrameLength(static_cast<std::uint32_t>(std::min<std::int64_t>(4000, frames - first)));
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            for (std::uint32_t frame = 0; frame < buffer->frameLength(); ++frame) {
                buffer->samples<float>(channel)[frame] = channel == 0 ? tone(first + frame) : 0.0f;
            }
        }
        writer->write(*buffer);
    }
    writer->close();
}

// Reads up to `frames` frames of the first channel from the read position.
std::vector<float> readFrames(AudioFileReader& reader, std::int64_t frames) {
    auto buffer = AudioBuffer::make(reader.processingFormat(), 4096);
    std::vector<float> samples;
    while (std::int64_t(samples.size()) < frames) {
        // Asks for no more than is still wanted, and then goes by the length the reader set, since
        // a read may give fewer frames than asked.
        reader.read(*buffer, static_cast<std::uint32_t>(std::min<std::int64_t>(4096, frames - samples.size())));
        // An empty read is the end of the audio. A caller that asks for too much gets a shorter
        // vector, and the loop cannot run forever there.
        if (buffer->frameLength() == 0) break;
        const auto read = buffer->samples<float>(0);
        samples.insert(samples.end(), read.begin(), read.end());
    }
    return samples;
}

class FfmpegAudioReaderTest : public ::testing::Test {
protected:
    static constexpr std::int64_t frames = 3 * rate;

    void SetUp() override { writeM4a(file, frames); }

    // Declared before the file, whose initializer uses it: members are initialized in the order of
    // their declaration.
    testing::TempDir dir;
    fs::path file = dir / "me.m4a";
};

TEST_F(FfmpegAudioReaderTest, ReadsTheAudioWithoutTheEncodersPrimingOrPadding) {
    auto reader = openFfmpegAudioReader(file, SampleKind::float32, false);
    EXPECT_EQ(reader->processingFormat(), (AudioFormat{double(rate), 1, SampleKind::float32, false}));
    EXPECT_EQ(reader->fileSettings(), (AudioFileSettings{double(rate), 1, SampleEncoding::other}));
    // The container's playable length, which the encoder's last short
    // packet leaves a little off the frames written.
    const std::int64_t length = reader->length();
    EXPECT_EQ(length, std::llround(FfmpegAudioExport().duration(file) * rate));
    EXPECT_NEAR(double(length), double(frames), 1024);

    // Asking for 10 000 frames too many would expose a reader that runs on into the padding.
    const std::vector<float> samples = readFrames(*reader, length + 10'000);
    ASSERT_EQ(std::int64_t(samples.size()), length);
    EXPECT_EQ(reader->framePosition(), length);
    // Lossy, but in place: shifted by the priming's 1 024 frames the error
    // would be as large as the tone.
    double error = 0;
    // Leaves out 2048 frames at each end, where the codec works with incomplete surroundings; the
    // divisor below is therefore the length less 4096.
    for (std::int64_t frame = 2048; frame < length - 2048; ++frame) {
        error += std::pow(double(samples[frame]) - tone(frame), 2);
    }
    // The tone's own root mean square is about 0.354. A shift of 1024 frames is 9.39 periods, not
    // a whole number, so the tones would be out of step and the error about 0.66.
    EXPECT_LT(std::sqrt(error / double(length - 4096)), 0.02);
}

TEST_F(FfmpegAudioReaderTest, ReadsAfterASeekWhatAReadFromTheStartGives) {
    auto whole = openFfmpegAudioReader(file, SampleKind::float32, false);
    const std::int64_t length = whole->length();
    const std::vector<float> expected = readFrames(*whole, length);

    auto reader = openFfmpegAudioReader(file, SampleKind::float32, false);
    // Leaves the reader at frame 96 000, so the first target is a short jump forwards and the
    // second a long one back.
    readFrames(*reader, 2 * rate);
    // Backwards and forwards, near the start, on and off the codec's
    // 1 024-frame packets, within what was decoded already, and at the end.
    for (const std::int64_t target :
         {std::int64_t{100'000}, std::int64_t{0}, std::int64_t{1}, std::int64_t{4'799}, std::int64_t{4'800},
          std::int64_t{4'801}, std::int64_t{50'176}, std::int64_t{50'177}, std::int64_t{51'000}, std::int64_t{140'000},
          length - 100}) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        // One reader serves all the targets, so each seek starts from the state the one before
        // left. After 50 177 and a read of 3 000 it stands at 53 177, and 51 000 lies behind it.
        reader->seek(target);
        EXPECT_EQ(reader->framePosition(), target);
        const std::vector<float> samples = readFrames(*reader, 3'000);
        // Near the end fewer frames are left than asked for: the last target leaves 100.
        const std::int64_t count = std::min<std::int64_t>(3'000, length - target);
        ASSERT_EQ(std::int64_t(samples.size()), count);
        // The decoder's rounding differs in the last bits after a jump; a
        // read one frame off would differ by up to 0.03.
        float worst = 0;
        for (std::int64_t index = 0; index < count; ++index) {
            worst = std::max(worst, std::abs(samples[index] - expected[target + index]));
        }
        EXPECT_LT(worst, 1e-4f);
    }
}

TEST_F(FfmpegAudioReaderTest, ReadsNothingAtTheEnd) {
    auto reader = openFfmpegAudioReader(file, SampleKind::float32, false);
    // A target past the end is not an error; the position is held at the length.
    reader->seek(reader->length() + 1'000);
    EXPECT_EQ(reader->framePosition(), reader->length());
    EXPECT_TRUE(readFrames(*reader, 100).empty());
}

TEST_F(FfmpegAudioReaderTest, RefusesABufferOfAnotherFormat) {
    auto reader = openFfmpegAudioReader(file, SampleKind::float32, false);
    // Differs from the reader's format in the sample kind alone: the reader must refuse it and not
    // convert.
    auto buffer = AudioBuffer::make({double(rate), 1, SampleKind::int16, false}, 100);
    EXPECT_THROW(reader->read(*buffer, 100), std::invalid_argument);
}

TEST(FfmpegAudioReader, ReadsEveryChannelInTheFormatAsked) {
    testing::TempDir dir;
    writeM4a(dir / "stereo.m4a", rate, 2);
    auto reader = openFfmpegAudioReader(dir / "stereo.m4a", SampleKind::int16, true);
    EXPECT_EQ(reader->processingFormat(), (AudioFormat{double(rate), 2, SampleKind::int16, true}));
    auto buffer = AudioBuffer::make(reader->processingFormat(), 4096);
    reader->seek(10'000);
    reader->read(*buffer, 4096);
    ASSERT_EQ(buffer->frameLength(), 4096u);
    // In an interleaved buffer channel 0 gives access to the samples of both channels: frame 5 has
    // its left sample at index 10 and its right one at 11.
    const auto samples = buffer->samples<std::int16_t>(0);
    int left = 0;
    int right = 0;
    for (std::size_t frame = 0; frame < 4096; ++frame) {
        left = std::max(left, std::abs(int(samples[2 * frame])));
        right = std::max(right, std::abs(int(samples[2 * frame + 1])));
    }
    // Half of the 16-bit range is about 16 384, so 14 000 leaves room for the codec's loss. The
    // limit of 300 for the silent channel is under one percent of full scale.
    EXPECT_GT(left, 14'000);  // the tone at half scale
    EXPECT_LT(right, 300);
}

TEST(FfmpegAudioReader, RefusesWhatIsNoM4aFile) {
    testing::TempDir dir;
    const struct {
        const char* name;
        fs::path file;
    } cases[] = {
        {"missing", dir / "missing.m4a"},
        {"a folder", dir / "folder.m4a"},
        {"text", dir.write("notes.m4a", "not audio at all")},
        {"empty", dir.write("empty.m4a", "")},
    };
    // The table above holds just the path; the folder has to exist before the loop tries to open
    // it.
    fs::create_directory(dir / "folder.m4a");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        try {
            openFfmpegAudioReader(test.file, SampleKind::float32, false);
            // Reached when opening did not throw. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "opened";
        } catch (const AudioFileError& error) {
            EXPECT_EQ(error.step(), AudioFileError::Step::open);
            EXPECT_EQ(error.path(), test.file);
        }
    }
}

TEST(MediaAudioFile, ReadsCompressedTracksThroughFfmpegAndTrackFilesThroughSndfile) {
    testing::TempDir dir;
    // The extension is in capitals, so the choice of reader must not depend on its case.
    writeM4a(dir / "others.M4A", rate / 2);
    MediaAudioFile files;
    {
        auto writer = files.createForWriting(dir / "me.caf", {double(rate), 1, SampleEncoding::float32},
                                             SampleKind::float32, false);
        auto buffer = AudioBuffer::make(writer->processingFormat(), 1000);
        // The samples themselves do not matter here, just their count.
        buffer->setFrameLength(1000);
        writer->write(*buffer);
        writer->close();
    }
    auto compressed = files.openForReading(dir / "others.M4A", SampleKind::float32, false);
    EXPECT_EQ(compressed->fileSettings().encoding, SampleEncoding::other);
    EXPECT_NEAR(double(compressed->length()), rate / 2, 1024);
    // The duration and the opened reader have to agree exactly on the length, and not just come
    // close to the frames written.
    EXPECT_DOUBLE_EQ(files.duration(dir / "others.M4A"), double(compressed->length()) / rate);

    auto track = files.openForReading(dir / "me.caf", SampleKind::float32, false);
    EXPECT_EQ(track->fileSettings().encoding, SampleEncoding::float32);
    EXPECT_EQ(track->length(), 1000);
    EXPECT_NEAR(files.duration(dir / "me.caf"), 1000.0 / rate, 1e-9);
}

}  // namespace
}  // namespace tovira
