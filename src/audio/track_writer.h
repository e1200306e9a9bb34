#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "platform/audio_buffer.h"
#include "platform/audio_converter.h"
#include "platform/audio_file.h"

namespace tovira {

// Writes one track: every delivered buffer lands at the position its host
// time gives relative to the track's start, and the gaps a device leaves are
// filled with silence, so two tracks started from one host time stay aligned
// sample for sample. Buffers of another format are converted (channels mixed
// down) with a conversion kept while the input format stays.
//
// Nothing is thrown once the file exists: a buffer that cannot be converted
// or written is dropped, and only what was written counts, so a later buffer
// with a host time pads the missing stretch again. The first failure of a
// run of them is logged at error level with its reason.
//
// The file is complete when the writer goes; its header is kept current all
// along, so a writer that dies leaves a track readable up to its last buffer.
// Used on one queue at a time.
class TrackWriter {
public:
    // Creates `file` with `format`'s settings (always the track format) for a
    // track whose first sample is at host time `reference`. Throws
    // AudioFileError when the file cannot be created.
    TrackWriter(AudioFile& files, AudioConverter& converters, Logger logger, const std::filesystem::path& file,
                const AudioFormat& format, std::uint64_t reference);

    // Appends a buffer in delivery order; `hostTime` is present only when the
    // device stamped the buffer with a valid one. Without it the buffer
    // follows the previous one directly.
    void append(const AudioBuffer& buffer, std::optional<std::uint64_t> hostTime);
    // Writes silence up to the position of `hostTime`, when the track is more
    // than a tenth of a second short of it. The recorders call it once with
    // the stop time.
    void padSilence(std::uint64_t hostTime);

    std::uint64_t reference() const { return reference_; }
    // Frames written so far.
    std::int64_t framesWritten() const { return framesWritten_; }
    // The last write failed for want of room on the disk: what comes is
    // lost until a write goes through again.
    bool isOutOfSpace() const { return outOfSpace_; }

private:
    // The buffer in the file's processing format, or none when it cannot be
    // converted; a converted buffer lives until the next conversion.
    const AudioBuffer* convert(const AudioBuffer& buffer);
    // Whether the write went through; frames of a failed write are not counted.
    bool write(const AudioBuffer& buffer, const char* action);
    // Logs the first failure of a run; `action` completes "Could not …".
    void failed(const char* action, const std::string& reason);

    AudioConverter& converters_;
    Logger logger_;
    std::unique_ptr<AudioFileWriter> file_;
    std::uint64_t reference_;
    std::unique_ptr<AudioConversion> converter_;  // from the last input format that needed one
    std::optional<AudioBuffer> converted_;
    std::optional<AudioBuffer> silence_;  // one second of zeros, made when first needed
    std::int64_t framesWritten_ = 0;
    bool failing_ = false;  // the last write or conversion failed
    bool outOfSpace_ = false;
};

}  // namespace tovira
