/*
 * Compresses recorded tracks as real files in a temporary folder, then checks which files are
 * left, what was logged and which file a track's name leads to. The fixture writes tones as .caf
 * files, and compressAll turns them into .m4a files. A wrapper around the real exporter notes the
 * settings and can shift the measured duration, so a length mismatch can be staged without a
 * damaged file.
 */
#include "audio/meeting_tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>

#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// The real compression, with the settings of the last file it made noted
// and its measured durations moved by `shift` seconds.
class WatchedExport final : public AudioExport {
public:
    // Empty until a file is created, so a test can also tell that compression was reached.
    std::optional<AacSettings> settings;
    // Goes into what duration() returns, for the tracks under test and for the tests' own calls
    // alike; zero leaves the measurement as it is.
    double shift = 0;

    std::unique_ptr<AudioFileWriter> createM4a(const fs::path& file, const AacSettings& asked) override {
        settings = asked;
        return exporter_.createM4a(file, asked);
    }
    double duration(const fs::path& file) override { return exporter_.duration(file) + shift; }

    FfmpegAudioExport exporter_;
};

class MeetingTracksTest : public ::testing::Test {
protected:
    // A recorded track of `seconds` of a tone in `format`'s rate and channels.
    fs::path record(const std::string& name, double seconds, const AudioFormat& format = {48000, 1}) {
        const fs::path file = dir / (name + ".caf");
        auto writer = files.createForWriting(file, format.fileSettings(), SampleKind::float32, false);
        // The buffer has a plane for each channel whatever the layout of the file, so a channel's
        // samples can be filled by frame index.
        auto buffer = AudioBuffer::make({format.sampleRate, format.channelCount, SampleKind::float32, false}, 4800);
        const auto frames = static_cast<std::int64_t>(seconds * format.sampleRate);
        for (std::int64_t first = 0; first < frames; first += 4800) {
            // The last block may be shorter: 2 seconds at 44100 are 88200 frames, 18 blocks of
            // 4800 and one of 1800.
            buffer->setFrameLength(static_cast<std::uint32_t>(std::min<std::int64_t>(4800, frames - first)));
            for (std::size_t channel = 0; channel < format.channelCount; ++channel) {
                for (std::uint32_t frame = 0; frame < buffer->frameLength(); ++frame) {
                    // The phase is counted from the start of the track, not of the block, so the
                    // tone runs on without a jump.
                    buffer->samples<float>(channel)[frame] =
                        float(0.3 * std::sin(2 * std::numbers::pi * 440 * double(first + frame) / format.sampleRate));
                }
            }
            writer->write(*buffer);
        }
        // Closed before the path is returned, so that callers measure and compress a finished
        // file.
        writer->close();
        return file;
    }

    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        // A directory is listed in no set order; sorting lets the names be compared with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempDir dir;
    SndfileAudioFile files;
    SoxrAudioConverter converter;
    WatchedExport exporter;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    // Declared last because it is built from the members above, which have to exist before it and
    // outlive it.
    MeetingTracks tracks{files, converter, exporter, Logger(log, "storage")};
};

TEST_F(MeetingTracksTest, CompressesARecordedTrackAndRemovesIt) {
    const fs::path caf = record("me", 10);
    // Read now, since the recording is gone after compression and the log message states its size.
    const std::uintmax_t recordedSize = fs::file_size(caf);
    tracks.compressAll(dir.path());

    EXPECT_EQ(folderNames(), (std::vector<std::string>{"me.m4a"}));
    EXPECT_EQ(exporter.settings, (AacSettings{48000, 1, 64000}));
    // The tolerance is one frame. AAC works in blocks of 1024 frames, and 480000 frames rounded up
    // to 469 blocks would be 256 too many, so the padding must not count.
    EXPECT_NEAR(exporter.duration(dir / "me.m4a"), 10.0, 1.0 / 48000);
    EXPECT_EQ(MeetingTracks::trackURL("me", dir.path()), dir / "me.m4a");
    const std::vector<LogRecord> records = log->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "storage");
    EXPECT_EQ(records[0].level, LogLevel::notice);
    EXPECT_EQ(records[0].message, "Compressed me.caf: " + std::to_string(recordedSize) + " → " +
                                      std::to_string(fs::file_size(dir / "me.m4a")) + " bytes, 10.0 s");
}

TEST_F(MeetingTracksTest, MixesSeveralChannelsDownAtTheSourcesRate) {
    record("others", 2, {44100, 2});
    tracks.compressAll(dir.path());
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"others.m4a"}));
    // The source's rate of 44100 is kept, two channels become one, and the bit rate is the same as
    // for a mono track.
    EXPECT_EQ(exporter.settings, (AacSettings{44100, 1, 64000}));
    EXPECT_NEAR(exporter.duration(dir / "others.m4a"), 2.0, 1.0 / 44100);
}

TEST_F(MeetingTracksTest, AStalePartialFileIsReplaced) {
    record("me", 1);
    // Far larger than the result: a second at 64000 bits is about 8000 bytes, so leftovers of the
    // old content would show in the final size.
    dir.write("me.partial.m4a", std::string(300'000, 'x'));
    tracks.compressAll(dir.path());
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"me.m4a"}));
    EXPECT_NEAR(exporter.duration(dir / "me.m4a"), 1.0, 1.0 / 48000);
    EXPECT_LT(fs::file_size(dir / "me.m4a"), 300'000u);
}

struct Mismatch {
    const char* name;
    double shift;
    bool accepted;
};

// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Mismatch& mismatch, std::ostream* out) { *out << mismatch.name; }

class MeetingTracksMismatchTest : public MeetingTracksTest, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(MeetingTracksMismatchTest, ACompressedFileOfAnotherDurationIsRefused) {
    record("me", 10);
    // Set before compressing, as the duration is measured during that call.
    exporter.shift = GetParam().shift;
    tracks.compressAll(dir.path());
    if (GetParam().accepted) {
        EXPECT_EQ(folderNames(), (std::vector<std::string>{"me.m4a"}));
        return;
    }
    // A refused file is removed, partial name included, and the recording stays, so no audio is
    // lost.
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"me.caf"}));
    EXPECT_EQ(MeetingTracks::trackURL("me", dir.path()), dir / "me.caf");
    ASSERT_EQ(log->records().size(), 1u);
    EXPECT_EQ(log->records()[0].level, LogLevel::error);
    // The recording lasts 10.0 seconds, so a shift of -0.5 is reported as 9.5 and one of 0.5 as
    // 10.5.
    EXPECT_EQ(log->records()[0].message, "Could not compress me: lengthMismatch(recorded: 10.0, compressed: " +
                                             std::string(GetParam().shift < 0 ? "9.5" : "10.5") + ")");
}

// A difference of 0.4 seconds passes, while half a second is refused in either direction. The
// names become part of the test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Shifts, MeetingTracksMismatchTest,
                         ::testing::Values(Mismatch{"ShorterByFourTenths", -0.4, true},
                                           Mismatch{"ShorterByHalfASecond", -0.5, false},
                                           Mismatch{"LongerByHalfASecond", 0.5, false}),
                         [](const ::testing::TestParamInfo<Mismatch>& info) { return info.param.name; });

TEST_F(MeetingTracksTest, AFailedTrackIsLoggedAndTheOtherStillCompressed) {
    dir.write("me.caf", "not a track");
    record("others", 1);
    tracks.compressAll(dir.path());
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"me.caf", "others.m4a"}));
    ASSERT_EQ(log->records().size(), 2u);
    EXPECT_EQ(log->records()[0].level, LogLevel::error);
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test; the rest of the message is left open.
    EXPECT_EQ(log->records()[0].message.rfind("Could not compress me: Could not open audio file", 0), 0u)
        << log->records()[0].message;
    EXPECT_EQ(log->records()[1].message.rfind("Compressed others.caf: ", 0), 0u);
}

TEST_F(MeetingTracksTest, AFolderWithoutRecordedTracksIsLeftAlone) {
    // This is no real audio, so an attempt to compress it would leave an error in the log, which
    // has to stay empty.
    dir.write("me.m4a", "compressed before");
    dir.write("meeting.json", "{}");
    tracks.compressAll(dir.path());
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"me.m4a", "meeting.json"}));
    EXPECT_TRUE(log->records().empty());
}

TEST_F(MeetingTracksTest, TheRecordedFileIsPreferredToTheCompressedOne) {
    // With neither file there, the path of the compressed one is returned, so a path is no proof
    // that the file exists. The empty files below show that the choice rests on presence, not
    // content.
    EXPECT_EQ(MeetingTracks::trackURL("me", dir.path()), dir / "me.m4a");
    dir.write("me.m4a", "");
    EXPECT_EQ(MeetingTracks::trackURL("me", dir.path()), dir / "me.m4a");
    dir.write("me.caf", "");
    EXPECT_EQ(MeetingTracks::trackURL("me", dir.path()), dir / "me.caf");
    EXPECT_EQ(MeetingTracks::trackURL("others", dir.path()), dir / "others.m4a");
}

}  // namespace
}  // namespace tovira
