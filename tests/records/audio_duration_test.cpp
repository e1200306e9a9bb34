/*
 * Runs a table of files through audioDuration and expects an exact length in seconds, a
 * MeetingStorageError of kind invalidAudio, or a FileError. Every probe builds its file in a
 * temporary folder of its own, so the probes can share the name me.caf. One SndfileAudioFile both
 * writes the fixtures and measures them.
 */
#include "records/audio_duration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

enum class Outcome { seconds, invalidAudio, fileError };

// `make` puts the file in place and returns the path to measure. `seconds` is compared only for
// Outcome::seconds, so the other rows leave it out.
struct Probe {
    const char* name;
    std::function<fs::path(const testing::TempDir&, AudioFile&)> make;
    Outcome outcome;
    double seconds = 0;
};

TEST(AudioDuration, IsFiniteAndPositiveOrTheFileIsInvalidAudio) {
    const std::vector<Probe> probes = {
        {"finished track",
         [](const testing::TempDir& dir, AudioFile& files) {
             // 12000 frames at the 8000 frames per second of smallTrack last 1.5 seconds.
             testing::writeAudio(files, dir / "me.caf", 12000, 1);
             return dir / "me.caf";
         },
         Outcome::seconds, 1.5},
        {"track of a writer that never closed",
         [](const testing::TempDir& dir, AudioFile& files) {
             testing::writeUnfinishedAudio(files, dir / "me.caf", 4000);
             // A CAF data size of -1 means "not known", so the length has to come from the samples
             // present: 4000 / 8000 = 0.5 seconds.
             testing::unsetCafDataSize(dir / "me.caf");
             return dir / "me.caf";
         },
         Outcome::seconds, 0.5},
        {"track without a frame",
         [](const testing::TempDir& dir, AudioFile& files) {
             // This file is closed properly, yet a length of zero counts as invalid audio, not as
             // 0 seconds.
             testing::writeAudio(files, dir / "me.caf", 0, 0);
             return dir / "me.caf";
         },
         Outcome::invalidAudio},
        {"empty file", [](const testing::TempDir& dir, AudioFile&) { return dir.write("me.caf", ""); },
         Outcome::invalidAudio},
        {"not audio", [](const testing::TempDir& dir, AudioFile&) { return dir.write("me.caf", "caff, or not"); },
         Outcome::invalidAudio},
        {"missing file", [](const testing::TempDir& dir, AudioFile&) { return dir / "me.caf"; }, Outcome::fileError},
        {"folder",
         [](const testing::TempDir& dir, AudioFile&) {
             fs::create_directory(dir / "me.caf");
             return dir / "me.caf";
         },
         Outcome::fileError},
    };
    SndfileAudioFile files;
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        const testing::TempDir dir;
        const fs::path file = probe.make(dir, files);
        switch (probe.outcome) {
            case Outcome::seconds: EXPECT_DOUBLE_EQ(audioDuration(file, files), probe.seconds); break;
            case Outcome::fileError: EXPECT_THROW(audioDuration(file, files), FileError); break;
            case Outcome::invalidAudio:
                // EXPECT_THROW would check only the type. Catching the error lets its kind be
                // compared too, and a normal return is reported as "measured".
                try {
                    audioDuration(file, files);
                    ADD_FAILURE() << "measured";
                } catch (const MeetingStorageError& error) {
                    EXPECT_EQ(error.kind(), MeetingStorageError::Case::invalidAudio);
                }
                break;
        }
    }
}

}  // namespace
}  // namespace tovira
