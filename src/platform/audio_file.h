#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/audio_buffer.h"
#include "platform/audio_format.h"

namespace tovira {

// An audio file that could not be opened, created, read, written, finished
// or measured: which file, at which step, and the reason the audio library
// or the system gave, with the system's error number when it gave one.
class AudioFileError : public std::runtime_error {
public:
    enum class Step { open, create, read, write, close, duration };

    AudioFileError(std::filesystem::path path, Step step, std::string reason, int systemError = 0);

    const std::filesystem::path& path() const { return path_; }
    Step step() const { return step_; }
    const std::string& reason() const { return reason_; }
    // The errno behind the failure; 0 when none is known.
    int systemError() const { return systemError_; }
    // The disk (or the user's quota on it) had no room for what was written.
    bool isOutOfSpace() const;

    // For the user: the step and the file's name in Ukrainian, then the reason.
    std::string description() const;

private:
    std::filesystem::path path_;
    Step step_;
    std::string reason_;
    int systemError_;
};

// An audio file open for reading. Samples come out in the processing format
// chosen at opening: the file's rate and channels, in the chosen kind and
// interleaving, converted from however the file stores them.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    virtual const std::filesystem::path& path() const = 0;
    virtual const AudioFileSettings& fileSettings() const = 0;
    virtual const AudioFormat& processingFormat() const = 0;
    // Frames in the file.
    virtual std::int64_t length() const = 0;
    // The frame the next read starts at.
    virtual std::int64_t framePosition() const = 0;
    // Moves the read position, kept within 0 ... length().
    virtual void seek(std::int64_t frame) = 0;
    // Reads up to `maxFrames` frames, and no more than the buffer holds, from
    // the read position into `buffer`, whose format must be the processing
    // format (else std::invalid_argument). The buffer's length becomes the
    // frames read, 0 at the end of the file.
    virtual void read(AudioBuffer& buffer, std::uint32_t maxFrames) = 0;
};

// An audio file being written. Whatever was written is in the file even when
// the writer never gets to close it: the header is brought up to date with
// every write, so a writer that dies leaves a file readable up to its last
// buffer.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;

    virtual const std::filesystem::path& path() const = 0;
    virtual const AudioFileSettings& fileSettings() const = 0;
    virtual const AudioFormat& processingFormat() const = 0;
    // Frames written so far.
    virtual std::int64_t length() const = 0;
    // Appends the buffer's frames; its format must be the processing format
    // (else std::invalid_argument). A failed write adds nothing to the file,
    // so the next write follows the last one that succeeded.
    virtual void write(const AudioBuffer& buffer) = 0;
    // Finishes the file and flushes it to disk. Writing afterwards is a
    // std::logic_error; closing again does nothing. Destroying an open writer
    // closes it, without reporting a failure.
    virtual void close() = 0;
};

// The audio-file layer: opens files for reading, creates them for writing,
// and measures their duration.
class AudioFile {
public:
    virtual ~AudioFile() = default;

    // Opens `file` with a processing format of the file's rate and channels
    // in `sampleKind` and `interleaved`.
    virtual std::unique_ptr<AudioFileReader> openForReading(const std::filesystem::path& file, SampleKind sampleKind,
                                                            bool interleaved) = 0;

    // Creates (or replaces) `file` with `settings`; the container follows the
    // extension (".caf" or ".wav"). Buffers are written in a processing
    // format of the settings' rate and channels in `sampleKind` and `interleaved`.
    virtual std::unique_ptr<AudioFileWriter> createForWriting(const std::filesystem::path& file,
                                                              const AudioFileSettings& settings,
                                                              SampleKind sampleKind, bool interleaved) = 0;

    // The playable duration of `file` in seconds, as a player would find it.
    // A recording whose writer died before finishing its header still has
    // the duration of the audio it holds.
    virtual double duration(const std::filesystem::path& file) = 0;
};

}  // namespace tovira
