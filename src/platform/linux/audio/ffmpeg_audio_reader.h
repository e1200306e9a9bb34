#pragma once

#include <filesystem>
#include <memory>

#include "platform/audio_file.h"

namespace tovira {

// Opens an M4A file (AAC, as the compressed meeting tracks are) for reading
// through FFmpeg, with a processing format of the file's rate and channels
// in `sampleKind` and `interleaved`. The length is the container's playable
// length: the encoder's priming and padding are not read. Seeking is exact
// to the frame: the decoder starts a little before the frame asked for, so
// the samples read from there are those a read from the start gives.
//
// Only the MP4 family's demuxer and FFmpeg's file protocol are used, so a
// path is never taken for another protocol and a file cannot make FFmpeg
// open anything else. Throws AudioFileError (step open); reads throw it with
// the step read. Each reader belongs to one thread at a time.
std::unique_ptr<AudioFileReader> openFfmpegAudioReader(const std::filesystem::path& file, SampleKind sampleKind,
                                                       bool interleaved);

}  // namespace tovira
