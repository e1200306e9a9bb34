#pragma once

#include "platform/audio_export.h"

namespace tovira {

// AAC-LC in M4A through FFmpeg's native encoder, with its fast coder: about
// 200 times faster than real time on one core for a mono track, where the
// default coder manages about 45. Files are read and written through
// descriptors of our own, so a path is never taken for a protocol or a URL;
// a finished file is flushed to disk before the writer reports it closed.
// Safe to use from any thread; each writer belongs to one thread at a time.
class FfmpegAudioExport final : public AudioExport {
public:
    std::unique_ptr<AudioFileWriter> createM4a(const std::filesystem::path& file,
                                               const AacSettings& settings) override;
    double duration(const std::filesystem::path& file) override;
};

}  // namespace tovira
