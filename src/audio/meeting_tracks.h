#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/log.h"
#include "platform/audio_converter.h"
#include "platform/audio_export.h"
#include "platform/audio_file.h"

namespace tovira {

// The track files of a meeting folder: "me" and "others", each recorded as
// "<name>.caf", compressed through "<name>.partial.m4a" into "<name>.m4a".
// A track is never lost on the way: the folder holds the CAF, the M4A, or
// (when deleting the CAF failed) both, and the CAF is then still the one read.
class MeetingTracks {
public:
    // Why a compression was refused. Logged by its case and values; the
    // Ukrainian description is there for anyone who shows it.
    class CompressionError : public std::runtime_error {
    public:
        enum class Kind { lengthMismatch, buffer };

        // Recorded and compressed durations (seconds) that differ by 0.5 s or more.
        static CompressionError lengthMismatch(double recorded, double compressed);
        // No conversion buffer could be made.
        static CompressionError buffer();

        Kind kind() const { return kind_; }
        double recorded() const { return recorded_; }
        double compressed() const { return compressed_; }
        std::string description() const;

    private:
        CompressionError(Kind kind, double recorded, double compressed, const std::string& text);

        Kind kind_;
        double recorded_;
        double compressed_;
    };

    // In the order they are compressed.
    static constexpr std::array<std::string_view, 2> trackNames{"me", "others"};
    static constexpr std::int64_t bitRate = 64'000;

    // `logger` is the "storage" component's.
    MeetingTracks(AudioFile& files, AudioConverter& converters, AudioExport& exporter, Logger logger);

    // "<name>.caf" in `folder` when that file exists, else "<name>.m4a",
    // which may not exist either: callers check.
    static std::filesystem::path trackURL(std::string_view name, const std::filesystem::path& folder);

    // Compresses every track that still has its CAF file, "me" first. Never
    // fails: the failure of a track is logged and the next one is compressed.
    void compressAll(const std::filesystem::path& folder) const;

    // Compresses `source` (a track file) into `destination` (an M4A, AAC at
    // the source's rate, one channel, 64 kbit/s) and deletes the source. A
    // compressed file whose duration is 0.5 s or more away from the source's
    // is deleted and refused with lengthMismatch. Throws what the audio files
    // or the file system threw, and CompressionError; a partial file left by
    // a failure is replaced by the next attempt.
    void compress(const std::filesystem::path& source, const std::filesystem::path& destination) const;

private:
    AudioFile& files_;
    AudioConverter& converters_;
    AudioExport& exporter_;
    Logger logger_;
};

}  // namespace tovira
