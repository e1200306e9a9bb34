/*
 * Joins the numbered parts of a recording onto its main CAF file, using real files in a temporary
 * folder. Each source holds one constant level, so the levels read back tell which files were
 * appended, in what order and with how many frames. A join goes through fixed steps: write
 * audio.merging.caf, add the marker audio.joined, swap the merged file in for the main one, then
 * remove the parts and the marker. The suites set up the folder as each step leaves it, or make a
 * join fail and check that the sources survive.
 */
#include "records/recording_parts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "records/audio_fixtures.h"
#include "records/meeting_storage_error.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::readLevels;
using testing::runs;
using testing::writeAudio;

// Keeps the order given, so it can check sorting too; dropping the directory spares the
// expectations the temporary path.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> result;
    for (const fs::path& path : paths) result.push_back(path.filename().string());
    return result;
}

// The members are public because the free functions and lambdas of the parameterised suites work
// on the fixture from outside.
class RecordingPartsTest : public ::testing::Test {
public:
    // The main file of 100 frames of 1, parts 10, 2 and 1 of 50 frames of their number.
    void writeMainAndParts() {
        writeAudio(audioFiles, mainFile, 100, 1);
        // Sorted as text, part 10 would come before part 2, so a result of 1, 2, 10 can come only
        // from comparing the numbers.
        for (int part : {10, 2, 1}) writeAudio(audioFiles, part_(part), 50, std::int16_t(part));
    }
    fs::path part_(int number) const { return folder / ("audio.part" + std::to_string(number) + ".caf"); }
    void join() { joinRecordingParts(mainFile, audioFiles, freeSpace); }
    // Writes raw bytes under the recording's folder, which serves for markers and for files that
    // are not valid audio.
    void put(const std::string& name, const std::string& bytes) {
        dir.write(folder.filename().string() + "/" + name, bytes);
    }
    // The folder's names, sorted.
    std::vector<std::string> contents() const { return names(Files::list(folder)); }

    // The order of these members matters: folder is built from dir, and mainFile from folder.
    testing::TempDir dir;
    const fs::path folder = dir / "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const fs::path mainFile = folder / "audio.caf";
    SndfileAudioFile audioFiles;
    // Tests replace this to imitate a disk that is full or can't be queried; join() passes on
    // whatever it holds at that moment.
    FreeSpace freeSpace = Files::freeSpace;
};

TEST_F(RecordingPartsTest, PartsAreTheCafFilesNumberedInDecimalInNumericOrder) {
    for (const char* name : {"audio.part10.caf", "audio.part2.caf", "audio.part1.caf", "audio.part-1.caf",
                             "audio.part+3.caf", "audio.part007.caf", "audio.part.caf", "audio.partx.caf",
                             "audio.part1.wav", "audio.part1.caf.tmp", "audio.part 5.caf", "audio.part+-5.caf",
                             "audio.part99999999999999999999.caf", "Audio.part4.caf", "audio.merging.caf",
                             "audio.caf"}) {
        // Empty files are enough, as the listing goes by name and doesn't open them as audio.
        put(name, "");
    }
    // One sign and leading zeros are accepted, so "+3" sorts as 3 and "007" as 7. A space, a
    // second sign, a number of twenty digits, another extension or a capital A rules a file out.
    EXPECT_EQ(names(recordingPartURLs(mainFile)),
              (std::vector<std::string>{"audio.part-1.caf", "audio.part1.caf", "audio.part2.caf", "audio.part+3.caf",
                                        "audio.part007.caf", "audio.part10.caf"}));
    // A main file that bears a part's name is not its own part.
    EXPECT_EQ(names(recordingPartURLs(folder / "audio.part2.caf")),
              (std::vector<std::string>{"audio.part-1.caf", "audio.part1.caf", "audio.part+3.caf",
                                        "audio.part007.caf", "audio.part10.caf"}));
    // A folder that doesn't exist has no parts; it is not an error.
    EXPECT_TRUE(recordingPartURLs(dir / "missing" / "audio.caf").empty());
}

TEST_F(RecordingPartsTest, PartsAreAppendedToTheMainFileInTheOrderOfTheirNumbers) {
    writeMainAndParts();
    join();
    // The four sources add up to 250 frames, with nothing lost or repeated at the seams.
    EXPECT_EQ(readLevels(audioFiles, mainFile), runs({{100, 1}, {50, 1}, {50, 2}, {50, 10}}));
    EXPECT_EQ(audioFiles.openForReading(mainFile, SampleKind::int16, true)->fileSettings(), testing::smallTrack);
    // The parts, the merged file and the marker must all be gone after a join.
    EXPECT_EQ(contents(), std::vector<std::string>{"audio.caf"});
}

TEST_F(RecordingPartsTest, LargePartsGoThroughTheBufferWhole) {
    // More than one buffer of 65,536 frames per source, in stereo.
    const AudioFileSettings stereo{48000, 2, SampleEncoding::float32};
    // The main file fills one buffer and leaves 4,464 frames for a second; the part fills two and
    // leaves 8,928. Dropping or padding such a remainder would change the length of a run.
    writeAudio(audioFiles, mainFile, 70000, 3, stereo);
    writeAudio(audioFiles, part_(1), 140000, 4, stereo);
    join();
    EXPECT_EQ(readLevels(audioFiles, mainFile), runs({{70000, 3}, {140000, 4}}));
    EXPECT_EQ(audioFiles.openForReading(mainFile, SampleKind::int16, true)->fileSettings(), stereo);
}

// A folder as a join cut off at some point leaves it; the next join finishes
// or starts over, and the result is always the whole recording.
struct CutOff {
    const char* name;
    // Takes the fixture as an argument because the temporary folder exists only once the test is
    // running.
    std::function<void(RecordingPartsTest&)> leave;
    // One level for each frame of the finished main file.
    std::vector<std::int16_t> expected;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const CutOff& value, std::ostream* out) { *out << value.name; }

class CutOffJoinTest : public RecordingPartsTest, public ::testing::WithParamInterface<CutOff> {};

TEST_P(CutOffJoinTest, TheNextJoinCompletesIt) {
    // No join is really interrupted here; the files are laid out by hand, and then one ordinary
    // join has to clear them up.
    GetParam().leave(*this);
    join();
    EXPECT_EQ(readLevels(audioFiles, mainFile), GetParam().expected);
    EXPECT_EQ(contents(), std::vector<std::string>{"audio.caf"});
}

// The merged file of a finished join, told apart from a join made anew by its level.
void leaveCommittedMerge(RecordingPartsTest& test, bool withMain) {
    test.writeMainAndParts();
    // The length is that of a true merge, 100 + 3 × 50 frames, but no source has level 7. Finding
    // 7 in the result therefore proves that this file was used.
    writeAudio(test.audioFiles, test.folder / "audio.merging.caf", 250, 7);
    if (!withMain) fs::remove(test.mainFile);
    // The marker is empty; its presence alone turns the merged file from a leftover into the
    // result to keep, even when the main file is gone.
    test.put("audio.joined", "");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CutOffJoinTest,
    ::testing::Values(
        CutOff{"WhileWritingTheMergedFile",
               [](RecordingPartsTest& test) {
                   test.writeMainAndParts();
                   // Without a marker this leftover is discarded unread and the merge starts again
                   // from the sources.
                   test.put("audio.merging.caf", "caff half-written");
               },
               runs({{100, 1}, {50, 1}, {50, 2}, {50, 10}})},
        CutOff{"BeforeTheMarker",
               [](RecordingPartsTest& test) {
                   test.writeMainAndParts();
                   // This merged file is complete, yet without the marker it can't be told from a
                   // partial one. The sources are merged again, so no 7 may appear in the result.
                   writeAudio(test.audioFiles, test.folder / "audio.merging.caf", 250, 7);
               },
               runs({{100, 1}, {50, 1}, {50, 2}, {50, 10}})},
        CutOff{"BeforeTheSwap", [](RecordingPartsTest& test) { leaveCommittedMerge(test, true); }, runs({{250, 7}})},
        CutOff{"BeforeTheSwapOfAMissingMainFile", [](RecordingPartsTest& test) { leaveCommittedMerge(test, false); },
               runs({{250, 7}})},
        CutOff{"AfterTheSwap",
               [](RecordingPartsTest& test) {
                   test.writeMainAndParts();
                   // The main file already contains the parts that still lie beside it. The marker
                   // without a merged file says so; appending them again would double that audio.
                   writeAudio(test.audioFiles, test.mainFile, 250, 7);
                   test.put("audio.joined", "");
               },
               runs({{250, 7}})},
        CutOff{"AfterThePartsWereRemoved",
               [](RecordingPartsTest& test) {
                   writeAudio(test.audioFiles, test.mainFile, 250, 7);
                   // Only the marker is left to remove, and the audio must stay as it is.
                   test.put("audio.joined", "");
               },
               runs({{250, 7}})}),
    [](const ::testing::TestParamInfo<CutOff>& info) { return info.param.name; });

// A join that fails leaves the main file and the parts as they were, and no merged file.
struct Refusal {
    const char* name;
    // Runs after the main file and the three good parts are in place, so it needs to add or take
    // away only what makes the join fail.
    std::function<void(RecordingPartsTest&)> arrange;
    std::optional<MeetingStorageError::Case> error;  // none: another error than the store's
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }

class RefusedJoinTest : public RecordingPartsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedJoinTest, ChangesNothing) {
    writeMainAndParts();
    GetParam().arrange(*this);
    // Taken after arrange, so that the files it added or removed count as the state to preserve.
    const std::vector<std::string> before = contents();
    // An empty value could mean an error of another type or no error at all; the flag below tells
    // the two apart.
    std::optional<MeetingStorageError::Case> thrown;
    bool threw = false;
    try {
        join();
    } catch (const MeetingStorageError& error) {
        threw = true;
        thrown = error.kind();
    } catch (const std::exception&) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(thrown, GetParam().error);
    EXPECT_EQ(contents(), before);
    // One case removes the main file itself, so there is nothing to read then. Elsewhere 100
    // frames mean that nothing was appended.
    if (fs::exists(mainFile)) {
        EXPECT_EQ(readLevels(audioFiles, mainFile).size(), 100u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RefusedJoinTest,
    ::testing::Values(
        Refusal{"PartAtAnotherRate",
                [](RecordingPartsTest& test) {
                    // Number 3 sorts between parts 2 and 10, so the mismatch comes after sources
                    // that fit.
                    writeAudio(test.audioFiles, test.part_(3), 50, 3, {16000, 1, SampleEncoding::int16});
                },
                MeetingStorageError::Case::invalidAudio},
        Refusal{"PartWithAnotherChannelCount",
                [](RecordingPartsTest& test) {
                    writeAudio(test.audioFiles, test.part_(3), 50, 3, {8000, 2, SampleEncoding::int16});
                },
                MeetingStorageError::Case::invalidAudio},
        Refusal{"PartThatIsNoAudio",
                [](RecordingPartsTest& test) { test.put("audio.part3.caf", "junk"); },
                std::nullopt},
        Refusal{"MainFileMissing", [](RecordingPartsTest& test) { fs::remove(test.mainFile); }, std::nullopt},
        Refusal{"FreeSpaceUnreadable",
                [](RecordingPartsTest& test) {
                    // A failed query must not be reported as a lack of space: its own error has to
                    // reach the caller, hence no store error is expected.
                    test.freeSpace = [](const fs::path& folder) -> std::int64_t {
                        throw FileError(folder, "statvfs", EIO);
                    };
                },
                std::nullopt}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The real files, except that writing the merged file fails after its first buffer.
class FailingWrites final : public AudioFile {
public:
    // Keeps only a reference, so the wrapped object has to outlive this one.
    explicit FailingWrites(AudioFile& files) : files_(files) {}
    std::unique_ptr<AudioFileReader> openForReading(const fs::path& file, SampleKind kind, bool interleaved) override {
        return files_.openForReading(file, kind, interleaved);
    }
    std::unique_ptr<AudioFileWriter> createForWriting(const fs::path& file, const AudioFileSettings& settings,
                                                      SampleKind kind, bool interleaved) override {
        return std::make_unique<Writer>(files_.createForWriting(file, settings, kind, interleaved));
    }
    double duration(const fs::path& file) override { return files_.duration(file); }

private:
    class Writer final : public AudioFileWriter {
    public:
        explicit Writer(std::unique_ptr<AudioFileWriter> writer) : writer_(std::move(writer)) {}
        const fs::path& path() const override { return writer_->path(); }
        const AudioFileSettings& fileSettings() const override { return writer_->fileSettings(); }
        const AudioFormat& processingFormat() const override { return writer_->processingFormat(); }
        std::int64_t length() const override { return writer_->length(); }
        void write(const AudioBuffer& buffer) override {
            // The length is still 0 at the first call, so that buffer reaches the disk and a
            // partial file exists. The next call throws, which leaves the join something to clean
            // up.
            if (writer_->length() > 0) throw AudioFileError(path(), AudioFileError::Step::write, "disk gone");
            writer_->write(buffer);
        }
        void close() override { writer_->close(); }

    private:
        std::unique_ptr<AudioFileWriter> writer_;
    };

    AudioFile& files_;
};

TEST_F(RecordingPartsTest, AJoinThatFailsWhileWritingRemovesItsMergedFile) {
    writeMainAndParts();
    const std::vector<std::string> before = contents();
    FailingWrites failing(audioFiles);
    // The writer's error passes through unchanged instead of becoming a store error.
    EXPECT_THROW(joinRecordingParts(mainFile, failing, freeSpace), AudioFileError);
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(readLevels(audioFiles, mainFile), runs({{100, 1}}));
}

TEST_F(RecordingPartsTest, TheFreeSpaceMustExceedTheSourcesByFiveMillionBytes) {
    writeMainAndParts();
    std::int64_t sources = 0;
    // Sizes are counted in bytes on disk, headers included, not in frames.
    for (const fs::path& file : {mainFile, part_(1), part_(2), part_(10)}) sources += std::int64_t(fs::file_size(file));
    std::vector<fs::path> asked;
    freeSpace = [&](const fs::path& at) {
        asked.push_back(at);
        // One byte short of what the join demands.
        return sources + 5'000'000 - 1;
    };
    try {
        join();
        FAIL() << "joined without room";
    } catch (const MeetingStorageError& error) {
        EXPECT_EQ(error.kind(), MeetingStorageError::Case::insufficientSpace);
    }
    // The space is queried once, for the folder that will hold the merged file.
    EXPECT_EQ(asked, std::vector<fs::path>{folder});
    EXPECT_EQ(contents(), (std::vector<std::string>{"audio.caf", "audio.part1.caf", "audio.part10.caf",
                                                    "audio.part2.caf"}));

    // The limit is inclusive: exactly five million bytes beyond the sources is enough.
    freeSpace = [&](const fs::path&) { return sources + 5'000'000; };
    join();
    EXPECT_EQ(contents(), std::vector<std::string>{"audio.caf"});
}

TEST_F(RecordingPartsTest, AMainFileNamedLikeTheJoinsOwnFilesIsNeverJoined) {
    // With either name the main file would be the very file a join writes or takes for its marker,
    // so the join has to refuse before touching it.
    for (const char* name : {"audio.merging.caf", "audio.joined"}) {
        SCOPED_TRACE(name);
        // Written as a CAF first: files are created by their extension.
        writeAudio(audioFiles, folder / "main.caf", 100, 1);
        fs::rename(folder / "main.caf", folder / name);
        writeAudio(audioFiles, part_(1), 50, 2);
        try {
            joinRecordingParts(folder / name, audioFiles, freeSpace);
            ADD_FAILURE() << "joined";
        } catch (const MeetingStorageError& error) {
            EXPECT_EQ(error.kind(), MeetingStorageError::Case::unsafeFileName);
        }
        EXPECT_EQ(readLevels(audioFiles, folder / name), runs({{100, 1}}));
        EXPECT_TRUE(fs::exists(part_(1)));
        // Clears the first name's files, so that the second pass doesn't find them.
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace tovira
