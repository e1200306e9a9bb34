#pragma once

#include <filesystem>

#include "platform/audio_file.h"

namespace tovira {

// The playable duration of one audio file in seconds, as a player finds it:
// finite and above 0. Throws FileError when the file's size cannot be read,
// and MeetingStorageError::invalidAudio for an empty file, one that does not
// open as audio, or one of no usable duration.
double audioDuration(const std::filesystem::path& file, AudioFile& audioFiles);

}  // namespace tovira
