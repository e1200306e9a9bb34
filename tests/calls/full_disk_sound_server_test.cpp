// A recording whose data folder fills up, through the sound server of the
// tests: the recording problem comes as the tracks can no longer be
// written and goes once there is room again, what was written stays, and a
// stop on the full disk tells its failed save and leaves the meeting for the
// next launch to repair.
//
// The folder is a small file system that really fills up (a 12 MB tmpfs,
// which only root may mount), and, where none can be mounted, a layer over
// the real files whose writes fail as a full disk's do (ENOSPC).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/capture_rig.h"
#include "base/defaults.h"
#include "base/file_descriptor.h"
#include "calls/call_recorder.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"
#include "records/meeting_store.h"

namespace tovira {
namespace {

// A data folder that can be made full and given room again.
class SmallDisk {
public:
    virtual ~SmallDisk() = default;
    // Why it cannot be had here; none when it can.
    virtual std::optional<std::string> unavailable() const = 0;
    virtual const std::filesystem::path& root() const = 0;
    virtual AudioFile& files() = 0;
    virtual MeetingStoreOptions storeOptions() = 0;
    virtual void fill() = 0;
    virtual void makeRoom() = 0;
};

// A tmpfs of 12 MB of its own, filled up by a file that takes every byte.
class Tmpfs final : public SmallDisk {
public:
    Tmpfs() : root_(dir_.path() / "disk") {
        std::filesystem::create_directory(root_);
        if (::mount("tovira-test", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=12m,mode=0700") != 0) {
            unavailable_ = std::string("mounting a 12 MB tmpfs needs root (") + std::strerror(errno) +
                           "); the write-failing layer stands for the full disk here";
        }
    }
    ~Tmpfs() override {
        if (!unavailable_) ::umount2(root_.c_str(), MNT_DETACH);
    }

    std::optional<std::string> unavailable() const override { return unavailable_; }
    const std::filesystem::path& root() const override { return root_; }
    AudioFile& files() override { return files_; }
    MeetingStoreOptions storeOptions() override { return {}; }

    void fill() override {
        FileDescriptor filler(::open((root_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        ASSERT_TRUE(filler.isOpen()) << std::strerror(errno);
        const std::vector<char> block(4096, 1);
        for (;;) {
            if (::write(filler.get(), block.data(), block.size()) < 0) {
                ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
                break;
            }
        }
        // The last page's remainder, byte by byte.
        while (::write(filler.get(), block.data(), 1) == 1) {
        }
    }
    void makeRoom() override { std::filesystem::remove(root_ / "filler"); }

private:
    testing::TempDir dir_;
    std::filesystem::path root_;
    std::optional<std::string> unavailable_;
    SndfileAudioFile files_;
};

// The real files, whose writes (of audio and of records) fail with ENOSPC
// while the disk is full, writing nothing.
class FailingLayer final : public SmallDisk {
public:
    FailingLayer() : root_(dir_.path() / "disk"), files_(full_) { std::filesystem::create_directory(root_); }

    std::optional<std::string> unavailable() const override { return std::nullopt; }
    const std::filesystem::path& root() const override { return root_; }
    AudioFile& files() override { return files_; }
    MeetingStoreOptions storeOptions() override {
        return {.renameStep = [this](const std::filesystem::path& from, const std::filesystem::path& to) {
            if (full_) return ENOSPC;
            return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        }};
    }
    void fill() override { full_ = true; }
    void makeRoom() override { full_ = false; }

private:
    class Files final : public AudioFile {
    public:
        explicit Files(const std::atomic<bool>& full) : full_(full) {}

        std::unique_ptr<AudioFileReader> openForReading(const std::filesystem::path& file, SampleKind kind,
                                                        bool interleaved) override {
            return files_.openForReading(file, kind, interleaved);
        }
        std::unique_ptr<AudioFileWriter> createForWriting(const std::filesystem::path& file,
                                                          const AudioFileSettings& settings, SampleKind kind,
                                                          bool interleaved) override {
            return std::make_unique<Writer>(files_.createForWriting(file, settings, kind, interleaved), full_);
        }
        double duration(const std::filesystem::path& file) override { return files_.duration(file); }

    private:
        class Writer final : public AudioFileWriter {
        public:
            Writer(std::unique_ptr<AudioFileWriter> writer, const std::atomic<bool>& full)
                : writer_(std::move(writer)), full_(full) {}
            const std::filesystem::path& path() const override { return writer_->path(); }
            const AudioFileSettings& fileSettings() const override { return writer_->fileSettings(); }
            const AudioFormat& processingFormat() const override { return writer_->processingFormat(); }
            std::int64_t length() const override { return writer_->length(); }
            void write(const AudioBuffer& buffer) override {
                if (full_) throw AudioFileError(path(), AudioFileError::Step::write, std::strerror(ENOSPC), ENOSPC);
                writer_->write(buffer);
            }
            void close() override { writer_->close(); }

        private:
            std::unique_ptr<AudioFileWriter> writer_;
            const std::atomic<bool>& full_;
        };

        const std::atomic<bool>& full_;
        SndfileAudioFile files_;
    };

    testing::TempDir dir_;
    std::filesystem::path root_;
    std::atomic<bool> full_{false};
    Files files_;
};

// Every record with the host time it came at.
class TimedLogSink final : public LogSink {
public:
    void write(const LogRecord& record) noexcept override {
        std::lock_guard lock(mutex_);
        records_.push_back({SystemClock().hostTime(), record});
    }
    // When the first record whose message holds `text` came; none before it did.
    std::optional<std::uint64_t> firstTime(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const auto& [time, record] : records_) {
            if (record.message.find(text) != std::string::npos) return time;
        }
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, LogRecord>> records_;
};

enum class DiskKind { tmpfs, failingLayer };

std::unique_ptr<SmallDisk> makeDisk(DiskKind kind) {
    if (kind == DiskKind::tmpfs) return std::make_unique<Tmpfs>();
    return std::make_unique<FailingLayer>();
}

double seconds(std::uint64_t from, std::uint64_t to) {
    return to <= from ? 0 : Clock::hostTimeToSeconds(Clock::hostTimeToNanos(to - from));
}

struct Stretch {
    double start = 0;
    double end = 0;
};

// The stretches of a track after `from` seconds, in hundredths of a second,
// in which it is silent for longer than a third of a second.
std::vector<Stretch> quietStretches(const std::vector<float>& track, double from) {
    std::vector<Stretch> stretches;
    std::optional<double> since;
    const double end = double(track.size()) / 48000;
    for (double at = from; at + 0.01 <= end; at += 0.01) {
        const bool quiet = testing::peak(track, at, at + 0.01) < 0.01f;
        if (quiet && !since) since = at;
        if (!quiet && since) {
            if (at - *since > 0.33) stretches.push_back({*since, at});
            since.reset();
        }
    }
    if (since && end - *since > 0.33) stretches.push_back({*since, end});
    return stretches;
}

// How many seconds of sound a track, as far as it is written, ends in: 0
// while it cannot be read.
double toneAtEnd(AudioFile& files, const std::filesystem::path& file) {
    std::vector<float> track;
    try {
        track = testing::readTrack(files, file);
    } catch (const AudioFileError&) {
        return 0;
    }
    double at = double(track.size()) / 48000;
    const double end = at;
    while (at >= 0.01 && testing::peak(track, at - 0.01, at) >= 0.01f) at -= 0.01;
    return end - at;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FullDiskSoundServerTest : public testing::SoundServerTest, public ::testing::WithParamInterface<DiskKind> {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        if (IsSkipped()) return;
        if (const auto why = disk->unavailable()) GTEST_SKIP() << *why;
        system.microphone = Permissions::CaptureAuthorization::authorized;
        store = std::make_unique<MeetingStore>(disk->root() / "Meetings", disk->files(), disk->storeOptions());
        recorder = std::make_unique<CallRecorder>(CallRecorder::Services{
            .store = *store,
            .enqueue = [this](const Uuid& id) { queued = id; },
            .permissions = permissions,
            .capture = {rig.hardware, disk->files(), rig.converters, rig.clock, Logger(log, "recording")},
            .processes = AudioProcessList(rig.hardware, ::getpid()),
            .sounds = sounds,
            .sleep = sleep,
            .main = main,
            .calendar = calendar,
            .log = log,
        });
    }
    void TearDown() override { recorder.reset(); }

    bool runUntil(const std::function<bool()>& done) { return testing::runUntil(main, done); }
    bool hasProblem(RecordingProblem problem) const {
        const std::vector<RecordingProblem>& problems = recorder->problems().get();
        return std::find(problems.begin(), problems.end(), problem) != problems.end();
    }

    std::unique_ptr<SmallDisk> disk = makeDisk(GetParam());
    testing::LiveCaptureRig rig;
    std::shared_ptr<TimedLogSink> log = std::make_shared<TimedLogSink>();
    RunLoopMainQueue main{rig.clock};
    FakePermissions system;
    Signal<> becameActive;
    RecordingPermissions permissions{system, becameActive};
    Defaults defaults;
    FakeSoundPlayer soundPlayer{{"record-start", "record-stop"}};
    SoundCuePlayer sounds{defaults, soundPlayer};
    FakeSleepNotifications sleep;
    Calendar calendar{"uk_UA", "UTC"};
    std::unique_ptr<MeetingStore> store;
    std::optional<Uuid> queued;
    std::unique_ptr<CallRecorder> recorder;
};

TEST_P(FullDiskSoundServerTest, AFullDiskIsAProblemUntilThereIsRoomAndAStopOnItLeavesTheMeetingToRepair) {
    // Written well ahead, so that a starved machine leaves no gap in the
    // tones: only where each track falls silent counts, not when to the
    // millisecond the tone began.
    testing::TimedPlayback speakers(SoundServerTest::speakers, std::nullopt, 0.5);
    testing::TimedPlayback microphone(SoundServerTest::microphoneFeed, std::nullopt, 0.5);
    recorder->start();
    ASSERT_TRUE(runUntil([&] { return !recorder->isStarting().get(); }));
    ASSERT_TRUE(recorder->isRecording()) << recorder->errorText()->value_or("");
    const Uuid id = *recorder->meetingID().get();
    const std::uint64_t toneAt = rig.clock.hostTime() + 200'000'000;
    speakers.play(testing::TimedPlayback::tone(60, 0.5f, 440), toneAt);
    microphone.play(testing::TimedPlayback::tone(60, 0.5f, 1000), toneAt);
    // Whether both tracks, as far as they are written, end in more than
    // `seconds` of the tone: what the tracks hold, for on a busy machine the
    // tone comes into them a second or more after it was played.
    const std::filesystem::path folder = store->rootDirectory() / id.text();
    const auto endInTone = [&](double seconds) {
        for (const char* track : {CallRecorder::microphoneTrackName, CallRecorder::othersTrackName}) {
            if (toneAtEnd(rig.files, folder / track) <= seconds) return false;
        }
        return true;
    };
    ASSERT_TRUE(runUntil([&] { return endInTone(1.2); })) << "the tracks did not hear the tones";

    // When the problem was first shown.
    std::optional<std::uint64_t> shownAt;
    const Connection watch = recorder->problems().observe([&](const std::vector<RecordingProblem>& problems) {
        if (!shownAt && !problems.empty() && problems.front() == RecordingProblem::diskFull) {
            shownAt = rig.clock.hostTime();
        }
    });
    disk->fill();
    ASSERT_TRUE(runUntil([&] { return shownAt.has_value(); })) << "a full disk was never told";
    const std::optional<std::uint64_t> failedAt = log->firstTime("Could not write");
    ASSERT_TRUE(failedAt) << "no write failed";
    EXPECT_LT(seconds(*failedAt, *shownAt), 1.0) << "told too late after the first failed write";

    // Full for a second or more.
    const std::int64_t fullSince = recorder->elapsed().get();
    ASSERT_TRUE(runUntil([&] { return recorder->elapsed().get() >= fullSince + 2; }));
    EXPECT_TRUE(hasProblem(RecordingProblem::diskFull));
    const std::uint64_t roomAt = rig.clock.hostTime();
    disk->makeRoom();
    ASSERT_TRUE(runUntil([&] { return !hasProblem(RecordingProblem::diskFull); }))
        << "the problem stayed once there was room";
    // The recording goes on with room for a while, then meets a full disk
    // again, and stops there. (With the problem gone, each track has been
    // written again: it ends past the full disk's silence.)
    ASSERT_TRUE(runUntil([&] { return endInTone(1); })) << "the tracks were not written again";
    const std::uint64_t filledAgainAt = rig.clock.hostTime();
    disk->fill();
    ASSERT_TRUE(runUntil([&] { return hasProblem(RecordingProblem::diskFull); }));
    // Long enough to be kept.
    ASSERT_TRUE(runUntil([&] { return recorder->elapsed().get() >= 4; }));
    recorder->stop();
    ASSERT_TRUE(runUntil([&] { return recorder->saveError().get().has_value(); })) << "the failed save was not told";
    EXPECT_FALSE(queued) << "queued onto its record still in stage recording";

    const std::optional<std::string> failure = recorder->saveError().get();
    EXPECT_NE(failure->find("Не вдалося зберегти зустріч."), std::string::npos) << *failure;
    const std::optional<CallRecorder::UnsavedStop> unsaved = recorder->unsavedStop(id);
    ASSERT_TRUE(unsaved);
    EXPECT_GT(unsaved->duration, 1);
    EXPECT_NE(readFile(folder / "meeting.json").find("\"recording\""), std::string::npos)
        << "on disk the meeting waits for its repair";

    // What was written stays, each sound where it was heard: each track
    // holds its tone until the first failed write, silence while the disk
    // was full, the tone again while there was room, and nothing once the
    // disk was full again.
    const double full = seconds(*failedAt, roomAt);
    const double withRoom = seconds(roomAt, filledAgainAt);
    for (const char* track : {CallRecorder::microphoneTrackName, CallRecorder::othersTrackName}) {
        const std::vector<float> samples = rig.track(folder / track);
        const std::optional<double> first = testing::onset(samples);
        ASSERT_TRUE(first) << track;
        const std::vector<Stretch> quiet = quietStretches(samples, *first);
        ASSERT_EQ(quiet.size(), 1u) << track;
        EXPECT_GT(quiet[0].start - *first, 0.9) << track << ": the tone before the full disk";
        EXPECT_NEAR(quiet[0].end - quiet[0].start, full, 0.3) << track << ": the full disk's silence";
        EXPECT_NEAR(double(samples.size()) / 48000 - quiet[0].end, withRoom, 0.3) << track << ": the tone with room";
    }

    // The next launch, with room, repairs it into a saved meeting of the
    // audio that was kept.
    disk->makeRoom();
    recorder.reset();
    const MeetingStore relaunched(disk->root() / "Meetings", disk->files(), disk->storeOptions());
    const std::optional<Meeting> repaired = relaunched.meeting(id);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->stage, ProcessingStage::saved);
    EXPECT_GT(repaired->duration, 1);
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskSoundServerTest,
                         ::testing::Values(DiskKind::tmpfs, DiskKind::failingLayer),
                         [](const ::testing::TestParamInfo<DiskKind>& info) {
                             return info.param == DiskKind::tmpfs ? "Tmpfs" : "WriteFailingLayer";
                         });

}  // namespace
}  // namespace tovira
