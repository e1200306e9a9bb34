#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/audio_file.h"

namespace tovira {

// Free bytes on the volume that holds a folder; throws when it cannot be read.
using FreeSpace = std::function<std::int64_t(const std::filesystem::path& folder)>;

// The work file and the commit marker of a join, in the meeting folder.
inline constexpr const char* mergedAudioFileName = "audio.merging.caf";
inline constexpr const char* joinMarkerFileName = "audio.joined";

// The parts of an interrupted recording beside `mainFile`: the files named
// "audio.part", a base-10 integer N and ".caf", in the order of N. The main
// file itself is never one of its own parts, whatever it is called. None when
// the folder cannot be listed.
std::vector<std::filesystem::path> recordingPartURLs(const std::filesystem::path& mainFile);

// Appends the recording parts to `mainFile`, or finishes a join committed
// before. The joined audio is written to "audio.merging.caf" and committed by
// the empty marker "audio.joined"; until the marker exists the main file and
// the parts are untouched, and once it exists the merged file replaces the
// main file before any part is removed, so a join cut off at any point is
// started over, or finished, by the next call.
//
// Throws MeetingStorageError (invalidAudio for sources of another rate or
// channel count or a joined file of the wrong length; insufficientSpace when
// the volume has less than the sources' size plus 5,000,000 bytes free;
// unsafeFileName for a main file named like the join's own files),
// AudioFileError and FileError.
void joinRecordingParts(const std::filesystem::path& mainFile, AudioFile& audioFiles, const FreeSpace& freeSpace);

}  // namespace tovira
