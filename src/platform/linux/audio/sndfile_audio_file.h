#pragma once

#include "platform/audio_file.h"

namespace tovira {

// Audio files through libsndfile, in CAF and WAV (and, for reading, whatever
// else libsndfile reads).
//
// Writers bring the file's header up to date after every buffer (a few
// microseconds, next to the 20 ms a track's buffer lasts), so a track whose
// writer is killed is complete up to its last buffer. A CAF whose header was left behind its audio, or unset, by a
// writer that never finished is read, and measured, up to the end of the
// audio it holds. Safe to use from any thread; each reader and writer belongs
// to one thread at a time.
class SndfileAudioFile final : public AudioFile {
public:
    std::unique_ptr<AudioFileReader> openForReading(const std::filesystem::path& file, SampleKind sampleKind,
                                                    bool interleaved) override;
    std::unique_ptr<AudioFileWriter> createForWriting(const std::filesystem::path& file,
                                                      const AudioFileSettings& settings, SampleKind sampleKind,
                                                      bool interleaved) override;
    double duration(const std::filesystem::path& file) override;
};

}  // namespace tovira
