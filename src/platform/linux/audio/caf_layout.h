#pragma once

#include <cstdint>
#include <optional>

#include "base/file_descriptor.h"

namespace tovira {

// Where a Core Audio Format file keeps its audio, found from its chunks
// without trusting the data chunk's size. A writer that dies before it
// finishes leaves that size unset (-1, "to the end of the file") or behind
// the audio it wrote; both then count as the bytes from the start of the
// audio to the end of the file.
//
// The file: "caff", a 16-bit version (1) and 16-bit flags; then chunks of a
// 4-byte type and a signed 64-bit big-endian size. "desc" comes first and
// describes the packets; the "data" chunk's payload starts with a 32-bit edit
// count, then the audio.
struct CafLayout {
    double sampleRate = 0;
    std::uint32_t formatId = 0;
    std::uint32_t bytesPerPacket = 0;   // 0 when packets vary in size
    std::uint32_t framesPerPacket = 0;  // 0 when packets vary in length
    std::uint32_t channelCount = 0;

    std::int64_t dataSizeOffset = 0;  // where the data chunk's size is written
    std::int64_t audioOffset = 0;     // the first byte of audio, after the edit count
    // The audio bytes the file holds: for fixed-size packets, whole packets only.
    std::int64_t audioBytes = 0;
    // Whether the header's data size gives those bytes. When it does not, the
    // audio runs from audioOffset to the end of the file.
    bool dataSizeIsCurrent = true;

    // Frames in the file, for linear PCM and the other formats of fixed
    // packets that do not depend on a codec; none for any other format.
    std::optional<std::int64_t> frameCount() const;
    // The data chunk's size that describes audioBytes.
    std::int64_t currentDataSize() const { return audioBytes + 4; }
};

// The layout of the file open at `file`; none when it is not a CAF. A CAF that
// is cut short or malformed gives std::runtime_error saying what is wrong; a
// failure to read the file gives std::system_error. Nothing past the end of
// the file is read.
std::optional<CafLayout> readCafLayout(const FileDescriptor& file);

}  // namespace tovira
