/*
 * Writes CAF and WAV files through SndfileAudioFile and reads them back, comparing samples with a
 * formula instead of stored audio. Helpers fill buffers with that signal from a chosen frame,
 * collect what a reader returns channel by channel, and count the frames that differ, so lost,
 * repeated or shifted audio shows. Further tests damage the bytes of finished tracks, kill or
 * limit a writer in a forked child, or ask for files that cannot be opened or created, and check
 * how much audio survives or which error comes.
 */
#include "platform/linux/audio/sndfile_audio_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Four bytes a frame, which the byte offsets and sizes in the tests below build on.
const AudioFormat track{48000, 1, SampleKind::float32, false};

// The test signal: a distinct 16-bit value for every channel and frame, so a
// frame out of place or a channel swapped shows, and exact in every sample kind.
std::int16_t content(std::size_t channel, std::int64_t frame) {
    // Channel 0 starts at -32768, -32731 and so on; channel 1 starts at -20423. As 37 is odd, a
    // channel's values repeat only after 65536 frames.
    return static_cast<std::int16_t>((frame * 37 + std::int64_t(channel) * 12345) % 65536 - 32768);
}

// The content as the samples of `kind` hold it: full scale is 1 for floating point.
double contentIn(SampleKind kind, std::size_t channel, std::int64_t frame) {
    const double value = content(channel, frame);
    switch (kind) {
        case SampleKind::float32:
        // Dividing by a power of two is exact, so the tests can compare floating point samples
        // without a tolerance.
        case SampleKind::float64: return value / 32768;
        case SampleKind::int16: return value;
        // Moves the 16-bit value to the top half of the integer: -32768 becomes -2147483648, the
        // lowest 32-bit value.
        case SampleKind::int32: return value * 65536;
    }
    return 0;
}

// Returns a sample of either layout as a double, which holds every 32-bit integer and float
// exactly. An interleaved buffer keeps all channels in plane 0, so channel 1 of frame 3 in stereo
// is at index 7; otherwise each channel has its own plane, indexed by frame.
double sampleAt(const AudioBuffer& buffer, std::size_t channel, std::size_t frame) {
    const AudioFormat& format = buffer.format();
    const std::size_t plane = format.interleaved ? 0 : channel;
    const std::size_t index = format.interleaved ? frame * format.channelCount + channel : frame;
    switch (format.sampleKind) {
        case SampleKind::float32: return buffer.samples<float>(plane)[index];
        case SampleKind::float64: return buffer.samples<double>(plane)[index];
        case SampleKind::int16: return buffer.samples<std::int16_t>(plane)[index];
        case SampleKind::int32: return buffer.samples<std::int32_t>(plane)[index];
    }
    return 0;
}

// The counterpart of sampleAt, with the same indexing. The value must already be scaled for the
// sample kind, as contentIn does, because the casts only convert the type.
void setSample(AudioBuffer& buffer, std::size_t channel, std::size_t frame, double value) {
    const AudioFormat& format = buffer.format();
    const std::size_t plane = format.interleaved ? 0 : channel;
    const std::size_t index = format.interleaved ? frame * format.channelCount + channel : frame;
    switch (format.sampleKind) {
        case SampleKind::float32: buffer.samples<float>(plane)[index] = static_cast<float>(value); break;
        case SampleKind::float64: buffer.samples<double>(plane)[index] = value; break;
        case SampleKind::int16: buffer.samples<std::int16_t>(plane)[index] = static_cast<std::int16_t>(value); break;
        case SampleKind::int32: buffer.samples<std::int32_t>(plane)[index] = static_cast<std::int32_t>(value); break;
    }
}

// Fills `buffer` with `frames` frames of the content from frame `first` on.
void fillContent(AudioBuffer& buffer, std::int64_t first, std::uint32_t frames) {
    buffer.setFrameLength(frames);
    for (std::size_t channel = 0; channel < buffer.format().channelCount; ++channel) {
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            // The content follows the position in the file, not in the buffer, so consecutive
            // buffers join into one unbroken signal.
            setSample(buffer, channel, frame, contentIn(buffer.format().sampleKind, channel, first + frame));
        }
    }
}

// Writes `frames` frames of the content in buffers of `chunk` frames.
void writeContent(AudioFileWriter& writer, std::int64_t frames, std::uint32_t chunk = 960) {
    auto buffer = AudioBuffer::make(writer.processingFormat(), chunk);
    ASSERT_TRUE(buffer);
    for (std::int64_t first = 0; first < frames; first += chunk) {
        // The last buffer may be shorter: 9700 frames in chunks of 960 make ten full buffers and
        // one of 100.
        fillContent(*buffer, first, static_cast<std::uint32_t>(std::min<std::int64_t>(chunk, frames - first)));
        writer.write(*buffer);
    }
}

// Every channel's samples from the read position on, however the reader
// lays them out, read in chunks of `chunk` frames.
std::vector<std::vector<double>> readChannels(AudioFileReader& reader, std::uint32_t chunk = 4096) {
    const AudioFormat& format = reader.processingFormat();
    // Twice as large as needed, so that the limit passed to read(), and not the buffer's capacity,
    // is what bounds the frames returned.
    auto buffer = AudioBuffer::make(format, chunk * 2);
    std::vector<std::vector<double>> channels(format.channelCount);
    while (true) {
        reader.read(*buffer, chunk);
        EXPECT_LE(buffer->frameLength(), chunk);
        // An empty buffer marks the end. A merely short one does not, so the loop goes on after
        // it.
        if (buffer->frameLength() == 0) break;
        for (std::size_t channel = 0; channel < format.channelCount; ++channel) {
            for (std::size_t frame = 0; frame < buffer->frameLength(); ++frame) {
                channels[channel].push_back(sampleAt(*buffer, channel, frame));
            }
        }
    }
    return channels;
}

// The frames of `channel` that differ from the content, from frame `first` on.
std::int64_t framesOffContent(const std::vector<double>& samples, SampleKind kind, std::size_t channel,
                              std::int64_t first = 0) {
    // No samples at all also give 0, so the number of frames has to be checked separately.
    std::int64_t wrong = 0;
    for (std::size_t frame = 0; frame < samples.size(); ++frame) {
        // Compared exactly: the content is representable in every sample kind, so any difference
        // is a real one.
        if (samples[frame] != contentIn(kind, channel, first + std::int64_t(frame))) ++wrong;
    }
    return wrong;
}

// Overwrites `size` bytes in place, lowest byte last, as CAF stores its numbers. The value 4 in 8
// bytes becomes seven zeros and a 4; the string must already reach that far.
void putBigEndian(std::string& bytes, std::size_t offset, std::uint64_t value, int size) {
    for (int index = size - 1; index >= 0; --index, value >>= 8) {
        bytes[offset + std::size_t(index)] = char(value & 0xff);
    }
}

// A forked child, killed and reaped when the test leaves, however it leaves.
class Child {
public:
    // Takes over the process: from here on it is reaped here, once, by kill(), wait() or the
    // destructor.
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { kill(); }
    // A copy would signal and reap the same process a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void kill() {
        // Makes the destructor harmless after kill() or wait(). It also matters because ::kill
        // with 0 or -1 addresses whole groups of processes.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Once reaped, the number may be given to an unrelated process, so it must not be used
        // again.
        pid_ = -1;
    }
    // The child's exit status, -1 when it did not exit normally.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Already reaped by waitpid, so the destructor has nothing left to kill.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_;
};

class SndfileAudioFileTest : public ::testing::Test {
protected:
    // A finished 48 kHz mono float track of `frames` frames of the content.
    fs::path writeTrack(const std::string& name, std::int64_t frames) {
        const fs::path file = dir / name;
        auto writer = files.createForWriting(file, track.fileSettings(), SampleKind::float32, false);
        writeContent(*writer, frames);
        // Closed before the path is handed out, so that tests which alter the bytes start from a
        // complete file.
        writer->close();
        return file;
    }

    testing::TempDir dir;
    SndfileAudioFile files;
};

TEST_F(SndfileAudioFileTest, TrackRoundTripsExactly) {
    // Not a multiple of the 960 frames written at a time or the 4096 read at a time, so both ways
    // end in a partial buffer.
    const fs::path file = writeTrack("me.caf", 9700);
    auto reader = files.openForReading(file, SampleKind::float32, false);
    EXPECT_EQ(reader->processingFormat(), track);
    EXPECT_EQ(reader->fileSettings(), track.fileSettings());
    EXPECT_EQ(reader->length(), 9700);
    const auto channels = readChannels(*reader);
    ASSERT_EQ(channels[0].size(), 9700u);
    EXPECT_EQ(framesOffContent(channels[0], SampleKind::float32, 0), 0);
    EXPECT_EQ(reader->framePosition(), 9700);

    // Goes back after the reader has reached the end. From 5000 there are 4700 frames left, read
    // as 14 chunks of 333 and one of 38.
    reader->seek(5000);
    const auto tail = readChannels(*reader, 333);
    ASSERT_EQ(tail[0].size(), 4700u);
    // The tail's first sample is frame 5000 of the content, hence the offset.
    EXPECT_EQ(framesOffContent(tail[0], SampleKind::float32, 0, 5000), 0);

    EXPECT_DOUBLE_EQ(files.duration(file), 9700.0 / 48000);
}

// One path through the conversions: samples handed over as one kind, stored in the file's
// encoding, and read back as another kind and layout.
struct Layout {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // The extension chooses the container, so it has to suit the encoding.
    const char* file;
    SampleEncoding encoding;
    double sampleRate;
    std::uint32_t channels;
    SampleKind writtenAs;
    bool writtenInterleaved;
    SampleKind readAs;
    bool readInterleaved;
};

class ProcessingFormatTest : public SndfileAudioFileTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(ProcessingFormatTest, ReadsEveryChannelInTheChosenFormat) {
    const Layout& layout = GetParam();
    const fs::path file = dir / layout.file;
    const AudioFileSettings settings{layout.sampleRate, layout.channels, layout.encoding};
    auto writer = files.createForWriting(file, settings, layout.writtenAs, layout.writtenInterleaved);
    // Written as 1024, 1024 and 952 frames but read in thousands, so the buffer borders of the two
    // sides do not coincide.
    writeContent(*writer, 3000, 1024);
    writer->close();

    auto reader = files.openForReading(file, layout.readAs, layout.readInterleaved);
    EXPECT_EQ(reader->fileSettings(), settings);
    EXPECT_EQ(reader->processingFormat(),
              (AudioFormat{layout.sampleRate, layout.channels, layout.readAs, layout.readInterleaved}));
    const auto channels = readChannels(*reader, 1000);
    for (std::size_t channel = 0; channel < layout.channels; ++channel) {
        ASSERT_EQ(channels[channel].size(), 3000u) << "channel " << channel;
        // No tolerance is needed even across conversions, because every encoding used here has
        // room for the 16-bit content.
        EXPECT_EQ(framesOffContent(channels[channel], layout.readAs, channel), 0) << "channel " << channel;
    }
}

// The kinds written, stored and read differ in most cases, so conversion is tested in both
// directions. In the 24-bit case the 32-bit samples have 16 zero bits at the bottom; storing the
// top 24 bits loses nothing, and reading 16 gives the content back.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ProcessingFormatTest,
    ::testing::Values(
        Layout{"StereoInt16WavAsFloat", "sound.wav", SampleEncoding::int16, 44100, 2, SampleKind::int16, true,
               SampleKind::float32, false},
        Layout{"StereoInt16WavAsInterleavedInt16", "sound.wav", SampleEncoding::int16, 44100, 2, SampleKind::int16,
               true, SampleKind::int16, true},
        Layout{"StereoInt16WavAsInterleavedDouble", "sound.wav", SampleEncoding::int16, 44100, 2, SampleKind::int16,
               true, SampleKind::float64, true},
        // Joining track files reads them as interleaved 16-bit integers.
        Layout{"FloatTrackAsInterleavedInt16", "me.caf", SampleEncoding::float32, 48000, 1, SampleKind::float32,
               false, SampleKind::int16, true},
        Layout{"StereoFloatCafAsInt32", "two.caf", SampleEncoding::float32, 48000, 2, SampleKind::float32, false,
               SampleKind::int32, false},
        // ... and writes them, as integers, with the first file's settings.
        Layout{"Int16WrittenToFloatCaf", "audio.merging.caf", SampleEncoding::float32, 48000, 1, SampleKind::int16,
               true, SampleKind::float32, false},
        Layout{"FourChannelInt24Caf", "four.caf", SampleEncoding::int24, 16000, 4, SampleKind::int32, false,
               SampleKind::int16, false}),
    [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

TEST_F(SndfileAudioFileTest, FloatsBeyondFullScaleClipInIntegers) {
    // Floats read from a float file as integers, and floats written to an integer file.
    for (const char* name : {"loud.caf", "loud.wav"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        // This decides where the clipping happens: the CAF file keeps 1.5 as a float and clips
        // when read, while the WAV file has to clip when written.
        const SampleEncoding encoding = file.extension() == ".caf" ? SampleEncoding::float32 : SampleEncoding::int16;
        auto writer = files.createForWriting(file, {48000, 1, encoding}, SampleKind::float32, false);
        auto buffer = AudioBuffer::make(track, 3);
        buffer->setFrameLength(3);
        const float loud[] = {1.5f, -2.0f, 0.25f};
        std::copy(std::begin(loud), std::end(loud), buffer->samples<float>(0).begin());
        writer->write(*buffer);
        writer->close();

        auto reader = files.openForReading(file, SampleKind::int16, true);
        // Without clipping, values beyond full scale could wrap round and change sign. 0.25 is
        // within range and becomes 0.25 * 32768 = 8192.
        EXPECT_EQ(readChannels(*reader)[0], (std::vector<double>{32767, -32768, 8192}));
    }
}

TEST_F(SndfileAudioFileTest, AWriterThatNeverClosesLeavesEveryBufferReadable) {
    const fs::path file = dir / "me.caf";
    auto writer = files.createForWriting(file, track.fileSettings(), SampleKind::float32, false);
    writeContent(*writer, 9600);
    // Copied while the writer is still open, so the copy holds what would be left if the program
    // ended here.
    const fs::path copy = dir / "copy.caf";
    fs::copy_file(file, copy);

    // The header itself is current, for readers that trust it.
    const std::string bytes = testing::TempDir::read(copy);
    // In a CAF file this type is followed by an 8-byte chunk size, a 4-byte edit count and then
    // the samples.
    const std::size_t dataChunk = bytes.find("data");
    ASSERT_NE(dataChunk, std::string::npos);
    std::uint64_t dataSize = 0;
    for (std::size_t index = 0; index < 8; ++index) {
        // Puts the big-endian size together from its highest byte. The cast keeps bytes from 0x80
        // up from being sign-extended where char is signed.
        dataSize = dataSize << 8 | std::uint8_t(bytes[dataChunk + 4 + index]);
    }
    // The chunk size includes the edit count: 4 + 38400 = 38404 bytes.
    EXPECT_EQ(dataSize, 4u + 9600 * 4);

    auto reader = files.openForReading(copy, SampleKind::float32, false);
    EXPECT_EQ(reader->length(), 9600);
    EXPECT_EQ(framesOffContent(readChannels(*reader)[0], SampleKind::float32, 0), 0);
    EXPECT_DOUBLE_EQ(files.duration(copy), 0.2);
}

TEST_F(SndfileAudioFileTest, AKilledWriterLeavesItsTrackReadable) {
    const fs::path file = dir / "others.caf";
    // Carries one byte from child to parent for each buffer written, so the parent knows how much
    // audio must be in the file before it kills the child.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child writes 20 ms buffers and reports each one, until it is killed.
        ::close(report[0]);
        // Nothing may escape this block, or the child would carry on through the parent's test
        // code. The _exit below also skips the fixture's destructors, which are the parent's to
        // run.
        try {
            auto writer = files.createForWriting(file, track.fileSettings(), SampleKind::float32, false);
            auto buffer = AudioBuffer::make(track, 960);
            // 200 s of audio, far more than the 25 buffers the parent waits for, yet the loop ends
            // if no kill comes.
            for (std::int64_t first = 0; first < 960 * 10000; first += 960) {
                fillContent(*buffer, first, 960);
                writer->write(*buffer);
                // Sent only after write() has returned, so each byte received stands for a
                // finished buffer.
                const char written = 1;
                if (::write(report[1], &written, 1) != 1) break;
            }
        } catch (...) {
        }
        ::_exit(1);
    }
    // Owned right after the fork, so a failed assertion further down does not leave the child
    // running.
    Child child(pid);
    ::close(report[1]);
    // The parent has closed its own write end, so if the child dies early read() returns 0 and the
    // loop ends instead of blocking.
    int reported = 0;
    char written = 0;
    while (reported < 25 && ::read(report[0], &written, 1) == 1) ++reported;
    child.kill();
    ::close(report[0]);
    ASSERT_EQ(reported, 25);

    auto reader = files.openForReading(file, SampleKind::float32, false);
    // A lower bound only: the child may have written more between its 25th report and the kill.
    EXPECT_GE(reader->length(), 25 * 960);
    const auto channels = readChannels(*reader);
    // The length announced must match the frames that can really be read, wherever the kill fell.
    EXPECT_EQ(std::int64_t(channels[0].size()), reader->length());
    EXPECT_EQ(framesOffContent(channels[0], SampleKind::float32, 0), 0);
    EXPECT_DOUBLE_EQ(files.duration(file), double(reader->length()) / 48000);
}

// The bytes of a finished track, changed the way an unfinished writer or a
// cut-off copy leaves them.
struct Unfinished {
    const char* name;
    // Edits the bytes in place. `dataChunk` is the offset of the letters "data", so the size field
    // starts 4 bytes further on.
    void (*change)(std::string& bytes, std::size_t dataChunk);
    std::int64_t frames;  // of the 9600 written
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const Unfinished& value, std::ostream* out) { *out << value.name; }

class UnfinishedTrackTest : public SndfileAudioFileTest, public ::testing::WithParamInterface<Unfinished> {};

TEST_P(UnfinishedTrackTest, IsMeasuredAndReadUpToTheAudioItHolds) {
    const fs::path file = writeTrack("me.caf", 9600);
    std::string bytes = testing::TempDir::read(file);
    const std::size_t dataChunk = bytes.find("data");
    ASSERT_NE(dataChunk, std::string::npos);
    // Works on a copy in memory, which then replaces the finished file under the same name.
    GetParam().change(bytes, dataChunk);
    dir.write("me.caf", bytes);

    const std::int64_t frames = GetParam().frames;
    // Measuring and opening are separate calls and must agree on the damaged file.
    EXPECT_DOUBLE_EQ(files.duration(file), double(frames) / 48000);
    auto reader = files.openForReading(file, SampleKind::float32, false);
    EXPECT_EQ(reader->length(), frames);
    const auto channels = readChannels(*reader);
    EXPECT_EQ(std::int64_t(channels[0].size()), frames);
    EXPECT_EQ(framesOffContent(channels[0], SampleKind::float32, 0), 0);
}

// The true data size is 4 + 9600 * 4 = 38404. A size that is too small must not hide audio that is
// there: one buffer behind is 34564. Cutting off 1002 bytes removes 250 samples and half of
// another, so 251 frames are lost. The appended chunk is 16 bytes, type, size and 4 bytes of
// content, and must not be taken for four more frames; its length is given explicitly because the
// literal contains zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Tracks, UnfinishedTrackTest,
    ::testing::Values(
        Unfinished{"Finished", [](std::string&, std::size_t) {}, 9600},
        Unfinished{"DataSizeUnset",
                   [](std::string& bytes, std::size_t data) { putBigEndian(bytes, data + 4, std::uint64_t(-1), 8); },
                   9600},
        // What libsndfile leaves when the header is never brought up to date.
        Unfinished{"DataSizeNeverUpdated",
                   [](std::string& bytes, std::size_t data) { putBigEndian(bytes, data + 4, 4, 8); }, 9600},
        Unfinished{"DataSizeOneBufferBehind",
                   [](std::string& bytes, std::size_t data) { putBigEndian(bytes, data + 4, 4 + 8640 * 4, 8); },
                   9600},
        Unfinished{"DataSizeUnsetWithPartOfAFrameAtTheEnd",
                   [](std::string& bytes, std::size_t data) {
                       // All bits set is -1, CAF's mark for a data chunk of unknown size that runs
                       // to the end of the file.
                       putBigEndian(bytes, data + 4, std::uint64_t(-1), 8);
                       // Three bytes are less than one 4-byte frame, so they must not add to the
                       // 9600.
                       bytes += "\x01\x02\x03";
                   },
                   9600},
        Unfinished{"CutOffInsideASample", [](std::string& bytes, std::size_t) { bytes.resize(bytes.size() - 1002); },
                   9600 - 251},
        Unfinished{"FollowedByAnotherChunk",
                   [](std::string& bytes, std::size_t) { bytes += std::string("free\0\0\0\0\0\0\0\x04zero", 16); },
                   9600}),
    [](const ::testing::TestParamInfo<Unfinished>& info) { return info.param.name; });

struct Broken {
    const char* name;
    // Builds the whole broken file from the bytes of a good track; `dataChunk` is the offset of
    // its "data" letters.
    std::string (*bytes)(const std::string& track, std::size_t dataChunk);
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const Broken& value, std::ostream* out) { *out << value.name; }

class BrokenFileTest : public SndfileAudioFileTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenFileTest, GivesAClearErrorWhenOpenedOrMeasured) {
    // In this test `track` means the good file's bytes and hides the format of the same name.
    const std::string track = testing::TempDir::read(writeTrack("track.caf", 960));
    const std::size_t dataChunk = track.find("data");
    ASSERT_NE(dataChunk, std::string::npos);
    const fs::path file = dir.write("broken.caf", GetParam().bytes(track, dataChunk));

    // Both ways into a file have to detect the damage, and the error's step must tell which of
    // them was used.
    for (AudioFileError::Step step : {AudioFileError::Step::open, AudioFileError::Step::duration}) {
        try {
            if (step == AudioFileError::Step::open) {
                files.openForReading(file, SampleKind::float32, false);
            } else {
                files.duration(file);
            }
            // Reached only when nothing was thrown. It does not end the test, so the other step is
            // still tried.
            ADD_FAILURE() << "no error";
        } catch (const AudioFileError& error) {
            EXPECT_EQ(error.path(), file);
            EXPECT_EQ(error.step(), step);
            EXPECT_FALSE(error.reason().empty());
        }
    }
}

std::string withChunkSizeAfterDesc(const std::string& track, std::uint64_t size) {
    // libsndfile writes "desc" and then a "peak" chunk.
    std::string bytes = track;
    // 8 bytes of file header, 12 of the "desc" chunk's header, 32 of its content and 4 of the next
    // chunk's type: the size field starts at byte 56.
    putBigEndian(bytes, 8 + 12 + 32 + 4, size, 8);
    return bytes;
}

// The cuts follow CAF's layout. The format description occupies bytes 20 to 51, so 30 falls inside
// it and 52 right behind it. In the data chunk the size takes bytes 4 to 11 and the edit count 12
// to 15, so 6 and 14 cut through each of them.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenFileTest,
    ::testing::Values(
        Broken{"Empty", [](const std::string&, std::size_t) { return std::string(); }},
        Broken{"Text", [](const std::string&, std::size_t) { return std::string("this is not audio at all"); }},
        Broken{"OnlyTheFileHeader", [](const std::string& track, std::size_t) { return track.substr(0, 8); }},
        Broken{"CutInsideTheFormat", [](const std::string& track, std::size_t) { return track.substr(0, 30); }},
        Broken{"NoAudioData", [](const std::string& track, std::size_t) { return track.substr(0, 8 + 12 + 32); }},
        Broken{"CutInsideTheDataChunkHeader",
               [](const std::string& track, std::size_t data) { return track.substr(0, data + 6); }},
        Broken{"CutBeforeTheEditCount",
               [](const std::string& track, std::size_t data) { return track.substr(0, data + 14); }},
        Broken{"ChunkRunningPastTheEnd",
               [](const std::string& track, std::size_t) { return withChunkSizeAfterDesc(track, 1 << 30); }},
        Broken{"NegativeChunkSize",
               [](const std::string& track, std::size_t) { return withChunkSizeAfterDesc(track, std::uint64_t(-5)); }},
        Broken{"HugeChunkSize",
               [](const std::string& track, std::size_t) {
                   // Added to a position in the file, this exceeds a signed 64-bit offset.
                   return withChunkSizeAfterDesc(track, std::uint64_t(INT64_MAX));
               }},
        Broken{"NoSampleRate",
               [](const std::string& track, std::size_t) {
                   std::string bytes = track;
                   // The description begins with the sample rate as a 64-bit float; eight zero
                   // bytes are 0.0.
                   putBigEndian(bytes, 8 + 12, 0, 8);
                   return bytes;
               }},
        Broken{"NoChannels",
               [](const std::string& track, std::size_t) {
                   std::string bytes = track;
                   // The channel count comes after the rate (8 bytes) and four 4-byte fields, 24
                   // bytes into the description.
                   putBigEndian(bytes, 8 + 12 + 24, 0, 4);
                   return bytes;
               }},
        Broken{"AudioBeforeItsFormat",
               [](const std::string& track, std::size_t data) { return track.substr(0, 8) + track.substr(data); }},
        Broken{"AnotherVersion",
               [](const std::string& track, std::size_t) {
                   std::string bytes = track;
                   // The two bytes after the letters "caff" are the file version, which is 1 in a
                   // good track.
                   putBigEndian(bytes, 4, 2, 2);
                   return bytes;
               }},
        Broken{"GarbageAfterTheFileHeader",
               [](const std::string& track, std::size_t) {
                   // The valid file header stays, so the failure has to come from reading the
                   // chunks and not from the first bytes.
                   std::string bytes = track.substr(0, 8);
                   // Computed rather than random, so each run sees the same bytes: 13, 110, 207
                   // and so on.
                   for (int index = 0; index < 500; ++index) bytes += char((index * 97 + 13) % 251);
                   return bytes;
               }}),
    [](const ::testing::TestParamInfo<Broken>& info) { return info.param.name; });

TEST_F(SndfileAudioFileTest, AMissingOrIrregularFileGivesAClearError) {
    try {
        files.openForReading(dir / "missing.caf", SampleKind::float32, false);
        FAIL() << "no error";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.path(), dir / "missing.caf");
        // The message is in Ukrainian and names the file without its folder; after the colon comes
        // the system's own text for the error.
        EXPECT_EQ(error.description(), "Не вдалося відкрити аудіофайл «missing.caf»: No such file or directory");
    }
    // A folder exists and has a path like a file, but must be refused too.
    EXPECT_THROW(files.duration(dir.path()), AudioFileError);
    // A pipe in a track's place is refused rather than waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.caf").c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until someone opens it for writing, so a missing
    // check would show as a hanging test.
    EXPECT_THROW(files.duration(dir / "pipe.caf"), AudioFileError);
}

struct Refused {
    const char* name;
    const char* file;
    AudioFileSettings settings;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const Refused& value, std::ostream* out) { *out << value.name; }

class RefusedCreationTest : public SndfileAudioFileTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedCreationTest, FailsBeforeTouchingTheFile) {
    // The file exists beforehand because creating normally empties it; only a check made earlier
    // leaves these words in place.
    const fs::path file = dir.write(GetParam().file, "keep me");
    EXPECT_THROW(files.createForWriting(file, GetParam().settings, SampleKind::float32, false), AudioFileError);
    EXPECT_EQ(testing::TempDir::read(file), "keep me");
}

// Each case has one thing wrong. The rate of 44100.5 is refused because libsndfile takes whole
// numbers, and 100000 channels do not fit the 16-bit channel field of a WAV header.
INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedCreationTest,
    ::testing::Values(Refused{"UnknownExtension", "track.mp3", {48000, 1, SampleEncoding::float32}},
                      Refused{"NoExtension", "track", {48000, 1, SampleEncoding::float32}},
                      Refused{"EncodingOfACodec", "track.caf", {48000, 1, SampleEncoding::other}},
                      Refused{"FractionalRate", "track.caf", {44100.5, 1, SampleEncoding::float32}},
                      Refused{"NoRate", "track.caf", {0, 1, SampleEncoding::float32}},
                      Refused{"NoChannels", "track.caf", {48000, 0, SampleEncoding::float32}},
                      Refused{"TooManyChannels", "track.wav", {48000, 100000, SampleEncoding::int16}}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

TEST_F(SndfileAudioFileTest, CreatingInAMissingFolderNamesTheReason) {
    try {
        // The parent folder does not exist, and creating a file must not quietly make it.
        files.createForWriting(dir / "gone" / "me.caf", track.fileSettings(), SampleKind::float32, false);
        FAIL() << "no error";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.step(), AudioFileError::Step::create);
        EXPECT_EQ(error.reason(), "No such file or directory");
    }
}

TEST_F(SndfileAudioFileTest, BuffersOfAnotherFormatAndWritesAfterClosingAreRefused) {
    const fs::path file = dir / "me.caf";
    auto writer = files.createForWriting(file, track.fileSettings(), SampleKind::float32, false);
    // Differs from the track's format in the channel count alone.
    auto stereo = AudioBuffer::make({48000, 2, SampleKind::float32, false}, 16);
    stereo->setFrameLength(16);
    EXPECT_THROW(writer->write(*stereo), std::invalid_argument);
    // The refused buffer must leave the writer usable.
    writeContent(*writer, 100);
    writer->close();
    // Closing twice is allowed and does nothing more.
    writer->close();
    auto buffer = AudioBuffer::make(track, 16);
    buffer->setFrameLength(16);
    // std::invalid_argument is itself a std::logic_error, so this buffer has the right format:
    // only the closed writer is left as a reason to throw.
    EXPECT_THROW(writer->write(*buffer), std::logic_error);

    auto reader = files.openForReading(file, SampleKind::float32, false);
    EXPECT_THROW(reader->read(*stereo, 16), std::invalid_argument);
    // Neither of the refused writes added a frame.
    EXPECT_EQ(reader->length(), 100);
}

TEST_F(SndfileAudioFileTest, AWriteTheDiskCutsShortLeavesTheNextOneAligned) {
    const fs::path file = dir / "me.caf";
    // The limit set below applies to a whole process, so it is set in a child, away from the other
    // tests.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A file-size limit cuts the third buffer off inside a sample, as a
        // full disk would; the limit then lifts and that buffer is written again.
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored by now, so a write beyond the limit comes back short or fails instead
        // of ending the process.
        try {
            auto writer = files.createForWriting(file, track.fileSettings(), SampleKind::float32, false);
            auto buffer = AudioBuffer::make(track, 960);
            fillContent(*buffer, 0, 960);
            writer->write(*buffer);
            fillContent(*buffer, 960, 960);
            writer->write(*buffer);
            // Counted back from the end by two buffers, so the test does not depend on the length
            // of the header.
            const auto audioStart = static_cast<rlim_t>(fs::file_size(file) - 2 * 960 * 4);
            // Lets through 1002 of the third buffer's 3840 bytes: 250 samples and half of the
            // next. Only the soft limit is lowered, so the process can raise it again.
            rlimit limit{audioStart + 2 * 960 * 4 + 1002, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
            fillContent(*buffer, 1920, 960);
            try {
                writer->write(*buffer);
                ::_exit(3);
            } catch (const AudioFileError& error) {
                // A buffer that failed does not count, even though part of it reached the disk:
                // the length stays at two buffers.
                if (error.step() != AudioFileError::Step::write || writer->length() != 1920) ::_exit(4);
            }
            limit.rlim_cur = RLIM_INFINITY;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
            // Has to start where the failed write did. Appended after the 1002 bytes, each later
            // sample would be off by two bytes and read as noise.
            writer->write(*buffer);
            // One more buffer shows that the position is right after the repeated write as well.
            fillContent(*buffer, 2880, 960);
            writer->write(*buffer);
            writer->close();
        } catch (...) {
            ::_exit(5);
        }
        ::_exit(0);
    }
    Child child(pid);
    // The status tells what went wrong: 2 the limit could not be set, 3 the short write raised no
    // error, 4 it gave the wrong step or length, 5 some other exception.
    ASSERT_EQ(child.wait(), 0);

    auto reader = files.openForReading(file, SampleKind::float32, false);
    // Four buffers of 960 frames, with the third counted once.
    EXPECT_EQ(reader->length(), 3840);
    EXPECT_EQ(framesOffContent(readChannels(*reader)[0], SampleKind::float32, 0), 0);
}

}  // namespace
}  // namespace tovira
