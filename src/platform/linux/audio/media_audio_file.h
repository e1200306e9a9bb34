#pragma once

#include "platform/audio_file.h"
#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/sndfile_audio_file.h"

namespace tovira {

// The audio files of meetings and dictation: track files (CAF, WAV) through
// libsndfile, and the compressed tracks, M4A files, read and measured
// through FFmpeg, which libsndfile cannot decode. The extension decides, as
// the meeting folders name their files by what they hold. Files are created
// by libsndfile only. Safe to use from any thread.
class MediaAudioFile final : public AudioFile {
public:
    std::unique_ptr<AudioFileReader> openForReading(const std::filesystem::path& file, SampleKind sampleKind,
                                                    bool interleaved) override;
    std::unique_ptr<AudioFileWriter> createForWriting(const std::filesystem::path& file,
                                                      const AudioFileSettings& settings, SampleKind sampleKind,
                                                      bool interleaved) override;
    double duration(const std::filesystem::path& file) override;

private:
    SndfileAudioFile tracks_;
    FfmpegAudioExport compressed_;
};

}  // namespace tovira
