/*
 * Measures an audio file, checking its size first so that an empty file is refused before the
 * audio layer opens it.
 */
#include "records/audio_duration.h"

#include <cmath>
#include <system_error>

#include "base/files.h"
#include "records/meeting_storage_error.h"

namespace tovira {

double audioDuration(const std::filesystem::path& file, AudioFile& audioFiles) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) throw FileError(file, "size", error.value());
    if (size < 1) throw MeetingStorageError::invalidAudio();
    double seconds = 0;
    try {
        seconds = audioFiles.duration(file);
    } catch (const AudioFileError&) {
        throw MeetingStorageError::invalidAudio();
    }
    // The finite test is needed beside the comparison, since NaN is not `<= 0` and would pass.
    if (!std::isfinite(seconds) || seconds <= 0) throw MeetingStorageError::invalidAudio();
    return seconds;
}

}  // namespace tovira
