#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/audio_file.h"

namespace tovira {

// What a compressed file is made with: AAC-LC at `bitRate` bits per second.
struct AacSettings {
    double sampleRate = 0;
    std::uint32_t channelCount = 1;
    std::int64_t bitRate = 0;

    friend bool operator==(const AacSettings&, const AacSettings&) = default;
};

// The compression layer: writes AAC in M4A files and measures them.
// Failures are AudioFileError, naming the file, the step and the reason.
class AudioExport {
public:
    virtual ~AudioExport() = default;

    // Creates (or replaces) the M4A file `file`. Buffers are written in a
    // processing format of the settings' rate and channels as 32-bit float,
    // not interleaved; the writer's file settings carry the encoding `other`.
    // Unlike a track file, an M4A can be read only once its writer has
    // closed it (or been destroyed, which closes it): the container's index
    // goes at the end.
    virtual std::unique_ptr<AudioFileWriter> createM4a(const std::filesystem::path& file,
                                                       const AacSettings& settings) = 0;

    // The playable duration of the M4A file `file` in seconds, as its
    // container gives it: the encoder's priming and padding are not counted.
    virtual double duration(const std::filesystem::path& file) = 0;
};

}  // namespace tovira
