/*
 * Checks that a track writer puts audio at the frame its host time asks for, counted at 48000
 * frames a second from the reference. Files and conversions are the real ones inside thin
 * wrappers, which note what goes through and can be told to fail. An append compares the frame
 * that is due with the frames written so far, fills a gap of more than 4800 frames with zeros and
 * then writes the buffer. Tests look at the writes, the count and the log, and several read the
 * file back after letting the writer go. The last one kills the writing process instead.
 */
#include "audio/track_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

#include "audio/track_format.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t reference = 5'000'000'000'000;  // 5000 s after boot

// The host time at which frame `frame` of the track is due.
std::uint64_t hostTimeOf(std::int64_t frame) {
    // Rounding up keeps the time from falling just short of its frame. Frame 4801 is due after
    // 100020833.3 ns; cut to 100020833 that is 4800.99998 frames, which a conversion rounding down
    // would take for 4800, and the gap would no longer be over a tenth. The frame must not be
    // negative, as the result is unsigned.
    return reference + static_cast<std::uint64_t>(std::ceil(double(frame) * 1e9 / 48000));
}

// The real audio files, with the length of every write that went through
// noted, and the next `failingWrites` writes failing with `failure`, as on a
// full disk unless told otherwise.
class WatchedAudioFile final : public AudioFile {
public:
    std::vector<std::uint32_t> writes;
    int failingWrites = 0;
    int failure = ENOSPC;

    std::unique_ptr<AudioFileReader> openForReading(const fs::path& file, SampleKind kind, bool interleaved) override {
        return files_.openForReading(file, kind, interleaved);
    }
    std::unique_ptr<AudioFileWriter> createForWriting(const fs::path& file, const AudioFileSettings& settings,
                                                      SampleKind kind, bool interleaved) override {
        // The returned writer keeps a reference to this object to count and fail through it, so
        // this object has to outlive the writers it makes.
        return std::make_unique<Writer>(files_.createForWriting(file, settings, kind, interleaved), *this);
    }
    double duration(const fs::path& file) override { return files_.duration(file); }

private:
    class Writer final : public AudioFileWriter {
    public:
        Writer(std::unique_ptr<AudioFileWriter> writer, WatchedAudioFile& owner)
            : writer_(std::move(writer)), owner_(owner) {}
        const fs::path& path() const override { return writer_->path(); }
        const AudioFileSettings& fileSettings() const override { return writer_->fileSettings(); }
        const AudioFormat& processingFormat() const override { return writer_->processingFormat(); }
        std::int64_t length() const override { return writer_->length(); }
        void write(const AudioBuffer& buffer) override {
            if (owner_.failingWrites > 0) {
                // Counted down before the throw, so exactly that many writes fail, whether they
                // carry audio or silence. The real file is not touched by a failed write, so its
                // length still agrees with the frames counted.
                --owner_.failingWrites;
                throw AudioFileError(path(), AudioFileError::Step::write, std::strerror(owner_.failure),
                                     owner_.failure);
            }
            writer_->write(buffer);
            // Noted only after the real write has returned, so a write that throws there is not
            // listed.
            owner_.writes.push_back(buffer.frameLength());
        }
        void close() override { writer_->close(); }

    private:
        std::unique_ptr<AudioFileWriter> writer_;
        WatchedAudioFile& owner_;
    };

    SndfileAudioFile files_;
};

// The real converter, counting the conversions it makes; the next
// `failingConversions` cannot be made.
class CountingConverter final : public AudioConverter {
public:
    int made = 0;
    int failingConversions = 0;

    std::unique_ptr<AudioConversion> makeConversion(const AudioFormat& input, const AudioFormat& output,
                                                    bool downmix) override {
        if (failingConversions > 0) {
            --failingConversions;
            // A refused conversion throws before made is raised, so made leaves it out.
            throw AudioConversionError("no such converter");
        }
        ++made;
        return converter_.makeConversion(input, output, downmix);
    }

private:
    SoxrAudioConverter converter_;
};

// The content of frame `frame` of a track, distinct enough that a frame out
// of place shows.
float content(std::int64_t frame) { return float(frame % 997) / 997.0f - 0.5f; }

// Holds what the writers of a test share. The tests keep their writers in local variables, which
// go before these members do.
class TrackWriterTest : public ::testing::Test {
protected:
    std::unique_ptr<TrackWriter> makeWriter(const fs::path& file) {
        return std::make_unique<TrackWriter>(files, converter, Logger(log, "recording"), file, trackFormat, reference);
    }

    // A track-format buffer of `frames` frames of the content from `first` on.
    AudioBuffer track(std::int64_t first, std::uint32_t frames) {
        auto buffer = AudioBuffer::make(trackFormat, frames);
        buffer->setFrameLength(frames);
        // The content is never exactly zero, as no whole number over 997 gives 0.5, so filled-in
        // silence cannot pass for audio. It repeats only after 997 frames, so a shift by a buffer
        // of 480 or a second of 48000 shows as well.
        for (std::uint32_t frame = 0; frame < frames; ++frame) buffer->samples<float>(0)[frame] = content(first + frame);
        return std::move(*buffer);
    }

    std::vector<float> readBack(const fs::path& file) {
        auto reader = files.openForReading(file, SampleKind::float32, false);
        // The extra frame gives an empty track a buffer of one frame and not of none. The samples
        // returned below cover what was read and not the capacity, which the exact sizes checked
        // by the tests depend on.
        auto buffer = AudioBuffer::make(reader->processingFormat(), std::uint32_t(reader->length()) + 1);
        reader->read(*buffer, buffer->frameCapacity());
        const auto samples = buffer->samples<float>(0);
        return {samples.begin(), samples.end()};
    }

    testing::TempDir dir;
    WatchedAudioFile files;
    CountingConverter converter;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
};

struct Gap {
    const char* name;
    std::uint32_t before;           // frames written at the reference first
    std::int64_t due;               // the frame the next buffer's host time gives
    std::vector<std::uint32_t> silence;  // the writes of zeros in between
};

void PrintTo(const Gap& gap, std::ostream* out) { *out << gap.name; }

// TrackWriterTest is already a test fixture, so the parameter is added through WithParamInterface.
// TestWithParam would bring in a second Test base.
class TrackWriterGapTest : public TrackWriterTest, public ::testing::WithParamInterface<Gap> {};

TEST_P(TrackWriterGapTest, FillsOnlyGapsOverATenthOfASecondWholeInChunksOfASecond) {
    const Gap& gap = GetParam();
    const fs::path file = dir / "me.caf";
    auto writer = makeWriter(file);
    if (gap.before > 0) writer->append(track(0, gap.before), reference);
    // Forgets the buffer written first, so that only the silence and the buffer under test are
    // compared.
    files.writes.clear();
    // A negative frame cannot go through hostTimeOf, so that row uses a time 100 ns before the
    // reference.
    const std::uint64_t hostTime = gap.due < 0 ? reference - 100 : hostTimeOf(gap.due);
    writer->append(track(0, 480), hostTime);

    std::vector<std::uint32_t> expected = gap.silence;
    expected.push_back(480);
    EXPECT_EQ(files.writes, expected);
    std::int64_t zeros = 0;
    for (const std::uint32_t chunk : gap.silence) zeros += chunk;
    EXPECT_EQ(writer->framesWritten(), gap.before + zeros + 480);
    // Lets go of the writer, and with it the file, before the file is read.
    writer.reset();

    const std::vector<float> samples = readBack(file);
    ASSERT_EQ(std::int64_t(samples.size()), gap.before + zeros + 480);
    for (std::int64_t frame = 0; frame < zeros; ++frame) ASSERT_EQ(samples[gap.before + frame], 0.0f) << frame;
    for (std::int64_t frame = 0; frame < 480; ++frame) {
        ASSERT_EQ(samples[gap.before + zeros + frame], content(frame)) << frame;
    }
}

// The gap is the due frame minus the frames already written. With 960 written, a buffer due at
// 5760 leaves 4800 and follows directly, while one due at 5761 leaves 4801 and gets all of them as
// zeros. Silence is written a second at a time, so 120000 frames become 48000, 48000 and 24000.
// With 9600 written and 4800 due the gap is negative and the buffer simply goes to the end.
INSTANTIATE_TEST_SUITE_P(
    Gaps, TrackWriterGapTest,
    ::testing::Values(Gap{"AtTheReference", 0, 0, {}},
                      Gap{"BeforeTheReference", 960, -1, {}},
                      Gap{"ExactlyATenth", 0, 4800, {}},
                      Gap{"JustOverATenth", 0, 4801, {4801}},
                      Gap{"ATenthAfterWhatWasWritten", 960, 960 + 4800, {}},
                      Gap{"OverATenthAfterWhatWasWritten", 960, 960 + 4801, {4801}},
                      Gap{"TwoAndAHalfSeconds", 0, 120000, {48000, 48000, 24000}},
                      // Audio ahead of its time is not cut back.
                      Gap{"BehindTheAudioWritten", 9600, 4800, {}}),
    [](const ::testing::TestParamInfo<Gap>& info) { return info.param.name; });

TEST_F(TrackWriterTest, ABufferWithoutAHostTimeFollowsThePreviousOne) {
    auto writer = makeWriter(dir / "me.caf");
    writer->append(track(0, 480), reference);
    writer->append(track(480, 480), std::nullopt);
    // Its time asks for frame 960, just where the two buffers before it end, so the one without a
    // time must have been counted.
    writer->append(track(960, 480), hostTimeOf(960));
    EXPECT_EQ(files.writes, (std::vector<std::uint32_t>{480, 480, 480}));
    EXPECT_EQ(writer->framesWritten(), 1440);
}

TEST_F(TrackWriterTest, StoppingPadsTheTrackToTheStopTime) {
    auto writer = makeWriter(dir / "me.caf");
    writer->append(track(0, 480), reference);
    writer->padSilence(hostTimeOf(480 + 4800));  // within a tenth of the end
    // A time before the end of the track must neither shorten it nor add to it.
    writer->padSilence(reference);
    EXPECT_EQ(writer->framesWritten(), 480);
    // The gap is 480000 frames, which makes ten chunks of a second.
    writer->padSilence(hostTimeOf(480 + 480000));  // ten seconds later
    EXPECT_EQ(writer->framesWritten(), 480 + 480000);
    EXPECT_EQ(files.writes, (std::vector<std::uint32_t>{480, 48000, 48000, 48000, 48000, 48000, 48000, 48000, 48000,
                                                         48000, 48000}));
}

TEST_F(TrackWriterTest, WritesStereoAt44100AsMonoAt48000WithTheChannelsMixed) {
    const fs::path file = dir / "others.caf";
    auto writer = makeWriter(file);
    const AudioFormat stereo{44100, 2, SampleKind::float32, true};
    auto buffer = AudioBuffer::make(stereo, 441);
    // 441 frames at 44100 Hz are 10 ms, the same as 480 frames at 48000 Hz; the host times below
    // advance by that.
    buffer->setFrameLength(441);
    const auto tone = [](double time) { return std::sin(2 * std::numbers::pi * 440 * time); };
    // A second in 10 ms buffers: left at 0.8, right at 0.4, so the mix is at 0.6.
    for (int block = 0; block < 100; ++block) {
        for (std::size_t frame = 0; frame < 441; ++frame) {
            const double time = double(block * 441 + frame) / 44100;
            buffer->samples<float>(0)[2 * frame] = float(0.8 * tone(time));
            buffer->samples<float>(0)[2 * frame + 1] = float(0.4 * tone(time));
        }
        // The resampler gives its output a little late, so the frames written lag behind the due
        // frame. The lag stays under a tenth of a second and must not be taken for a gap.
        writer->append(*buffer, hostTimeOf(block * 480));
    }
    // One conversion has to serve all hundred buffers, because the resampler carries samples over
    // from one to the next. A new one for each buffer would lose them at every edge.
    EXPECT_EQ(converter.made, 1);
    writer.reset();

    auto reader = files.openForReading(file, SampleKind::float32, false);
    EXPECT_EQ(reader->fileSettings(), (AudioFileSettings{48000, 1, SampleEncoding::float32}));
    // A CAF file begins with these four characters, so this checks the container itself and not
    // only its settings.
    EXPECT_EQ(testing::TempDir::read(file).substr(0, 4), "caff");
    const std::vector<float> samples = readBack(file);
    // All but the few milliseconds the resampler still holds, and no silence put in.
    EXPECT_GT(samples.size(), 48000u - 960);
    EXPECT_LE(samples.size(), 48000u);
    // The first 10 ms are left out, as the resampler has nothing before them to work from. From
    // there on each frame is compared with the tone at its own time, so a shift would fail as well
    // as a wrong mix.
    for (std::size_t frame = 480; frame < samples.size(); ++frame) {
        ASSERT_NEAR(samples[frame], 0.6 * tone(double(frame) / 48000), 2e-3) << frame;
    }
}

TEST_F(TrackWriterTest, FailedWritesAreNotCountedAndTheFirstOfARunIsLogged) {
    const fs::path file = dir / "me.caf";
    auto writer = makeWriter(file);
    writer->append(track(0, 480), reference);
    // 0.11 s of buffers fail, as on a full disk.
    files.failingWrites = 11;
    // The eleventh buffer is due at 5280 with 480 written, a gap of exactly 4800, so no silence is
    // tried. Each failure therefore falls on a buffer, and all eleven are used up.
    for (int block = 1; block <= 11; ++block) writer->append(track(block * 480, 480), hostTimeOf(block * 480));
    EXPECT_EQ(writer->framesWritten(), 480);
    EXPECT_TRUE(writer->isOutOfSpace());
    const std::vector<LogRecord> failures = log->records();
    // Eleven writes failed but only the first is logged, so a disk that stays full does not flood
    // the log.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].level, LogLevel::error);
    EXPECT_EQ(failures[0].category, "recording");
    EXPECT_EQ(failures[0].message, "Could not write audio to " + file.string() + ": No space left on device");

    // The next buffer pads the lost stretch with silence again.
    files.writes.clear();
    writer->append(track(12 * 480, 480), hostTimeOf(12 * 480));
    // Due at 5760 with 480 written, the gap is now 5280 frames and is filled in one write. Since
    // lost frames were not counted, later audio is back at its right time.
    EXPECT_EQ(files.writes, (std::vector<std::uint32_t>{11 * 480, 480}));
    EXPECT_EQ(writer->framesWritten(), 13 * 480);
    EXPECT_FALSE(writer->isOutOfSpace());

    // A new run of failures is logged again; here the silence fails first.
    files.failingWrites = 2;
    // The buffer is due 9600 frames after the end, so silence is written first and is the first to
    // fail; the message therefore speaks of silence. The good write before it ended the earlier
    // run, which is why a second record appears.
    writer->append(track(0, 480), hostTimeOf(13 * 480 + 9600));
    ASSERT_EQ(log->records().size(), 2u);
    EXPECT_TRUE(log->contains(LogLevel::error, "Could not write silence to " + file.string()));
    EXPECT_EQ(writer->framesWritten(), 13 * 480);

    // A write that fails for another reason is no full disk.
    files.failure = EIO;
    files.failingWrites = 1;
    // Without a host time there is no gap to fill, so the failure hits the buffer itself. The
    // latest failure decides: the earlier full disk must not stick.
    writer->append(track(0, 480), std::nullopt);
    EXPECT_FALSE(writer->isOutOfSpace());
}

TEST_F(TrackWriterTest, ABufferThatCannotBeConvertedIsDroppedAndTheNextTriesAgain) {
    auto writer = makeWriter(dir / "me.caf");
    // Two channels of 16-bit samples do not match the track's format, so a conversion is needed.
    // The rate is already 48000, so no resampler holds frames back and the counts below are exact.
    auto stereo = AudioBuffer::make({48000, 2, SampleKind::int16, true}, 480);
    stereo->setFrameLength(480);
    converter.failingConversions = 2;
    writer->append(*stereo, reference);
    writer->append(*stereo, std::nullopt);
    EXPECT_EQ(writer->framesWritten(), 0);
    // Two buffers in a row were dropped and one message was logged, as with failed writes.
    ASSERT_EQ(log->records().size(), 1u);
    EXPECT_TRUE(log->contains(LogLevel::error, "Could not convert audio for"));

    writer->append(*stereo, std::nullopt);
    writer->append(*stereo, std::nullopt);
    // The third buffer gets the conversion made and the fourth uses it again. Their 480 frames
    // each are the 960 counted below.
    EXPECT_EQ(converter.made, 1);
    EXPECT_EQ(writer->framesWritten(), 960);
}

TEST_F(TrackWriterTest, AFileThatCannotBeCreatedIsTheFileSystemsError) {
    try {
        // The folder "gone" is not there, and the writer must not make it. The error has to come
        // from making the writer, before any audio is appended.
        makeWriter(dir / "gone" / "me.caf");
        FAIL() << "created";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.step(), AudioFileError::Step::create);
        EXPECT_EQ(error.reason(), "No such file or directory");
    }
}

TEST_F(TrackWriterTest, AKilledWriterLeavesItsTrackReadable) {
    const fs::path file = dir / "me.caf";
    int report[2];
    // The child sends one byte for each buffer written, which tells the parent how much must be in
    // the file at the least.
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must not return into the test runner, or two processes would go on with the same
    // tests. So it catches everything and leaves through _exit, which also skips the exit handlers
    // inherited from the parent.
    if (pid == 0) {
        // 20 ms buffers, each reported once written, until the parent kills it.
        ::close(report[0]);
        try {
            auto writer = makeWriter(file);
            // The limit is 2000 s of audio, far more than the 25 buffers waited for, so the loop
            // is not meant to end by itself. If the parent has gone, the failing write to the pipe
            // ends it.
            for (std::int64_t first = 0; first < 960 * 100000; first += 960) {
                writer->append(track(first, 960), hostTimeOf(first));
                const char written = 1;
                if (::write(report[1], &written, 1) != 1) break;
            }
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(report[1]);
    // The parent has closed its own writing end above. Otherwise a child that died early would
    // leave the read below waiting for ever and not at the end of the pipe.
    int reported = 0;
    char written = 0;
    while (reported < 25 && ::read(report[0], &written, 1) == 1) ++reported;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(report[0]);
    // Checked only after the child has been killed and waited for, so a failure here leaves no
    // process running. By then nothing writes to the file any more.
    ASSERT_EQ(reported, 25);

    const std::vector<float> samples = readBack(file);
    // 25 buffers are 24000 frames, half a second. There may be more, as the child went on writing
    // until the kill reached it, but every frame that can be read must be right.
    EXPECT_GE(samples.size(), 25u * 960);
    for (std::size_t frame = 0; frame < samples.size(); ++frame) ASSERT_EQ(samples[frame], content(frame)) << frame;
}

}  // namespace
}  // namespace tovira
