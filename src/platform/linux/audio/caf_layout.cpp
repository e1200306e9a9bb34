/*
 * Finds the audio in a CAF file by walking its chunks from the file header on. readCafLayout
 * checks the type and version, passes the format description to readDesc, steps over other chunks,
 * and stops at the data chunk, where readData decides whether the declared size can be believed.
 * The description must come before the data, because readData rounds the audio to whole packets
 * with the packet size that readDesc stored. frameCount then works from the filled layout alone,
 * without touching the file.
 */
#include "platform/linux/audio/caf_layout.h"

#include <sys/stat.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tovira {
namespace {

constexpr std::size_t fileHeaderSize = 8;
constexpr std::size_t chunkHeaderSize = 12;
constexpr std::size_t descSize = 32;
constexpr std::size_t editCountSize = 4;

// Takes an array of five because a four-letter literal carries its terminating zero. Each
// character passes through uint8_t so that a negative char cannot smear ones over the higher
// bytes; "desc" gives 0x64657363.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr std::uint32_t caffType = fourCharCode("caff");
constexpr std::uint32_t descType = fourCharCode("desc");
constexpr std::uint32_t dataType = fourCharCode("data");

std::uint64_t bigEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

// Uses the first four bytes only, so callers may pass a longer span, but never a shorter one.
std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bigEndian(bytes.first(4)));
}

// Chunk sizes are signed: eight bytes of 0xff come out as -1, the mark of a size left unset.
std::int64_t bigEndian64(std::span<const std::uint8_t> bytes) {
    return static_cast<std::int64_t>(bigEndian(bytes.first(8)));
}

// Reads bytes.size() bytes at `offset`; false when the file ends first.
bool readAt(const FileDescriptor& file, std::int64_t offset, std::span<std::uint8_t> bytes) {
    return file.readAt(offset, std::as_writable_bytes(bytes)) == bytes.size();
}

bool isPrintable(std::uint32_t type) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const std::uint32_t character = (type >> shift) & 0xff;
        if (character < 0x20 || character > 0x7e) return false;
    }
    return true;
}

// A type with unprintable bytes is not quoted, which keeps stray control characters out of the
// error message.
std::string chunkName(std::uint32_t type) {
    if (!isPrintable(type)) return "a chunk";
    const char name[] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    return "the chunk \"" + std::string(name, 4) + "\"";
}

// Whether a well-formed chunk header starts at `offset`, so that audio
// ending there is followed by another chunk rather than by more audio.
bool chunkStartsAt(const FileDescriptor& file, std::int64_t offset, std::int64_t fileSize) {
    std::array<std::uint8_t, chunkHeaderSize> header{};
    // The room left is checked before reading, so fewer than 12 trailing bytes never count as a
    // chunk.
    if (fileSize - offset < std::int64_t(chunkHeaderSize) || !readAt(file, offset, header)) return false;
    const std::int64_t size = bigEndian64(std::span(header).subspan(4));
    return isPrintable(bigEndian32(header)) && size >= 0 && size <= fileSize - offset - std::int64_t(chunkHeaderSize);
}

// Accepts a description longer than 32 bytes and reads only its first 32; the caller moves on by
// the declared size, so the rest is skipped.
void readDesc(const FileDescriptor& file, std::int64_t offset, std::int64_t size, CafLayout& layout) {
    if (size < std::int64_t(descSize)) throw std::runtime_error("the format description is too short");
    std::array<std::uint8_t, descSize> desc{};
    if (!readAt(file, offset, desc)) throw std::runtime_error("the format description is cut off");
    const std::span<const std::uint8_t> bytes(desc);
    // The rate is stored as the bits of a big-endian double, so the bits are reinterpreted, not
    // converted as a number.
    layout.sampleRate = std::bit_cast<double>(static_cast<std::uint64_t>(bigEndian64(bytes)));
    layout.formatId = bigEndian32(bytes.subspan(8));
    layout.bytesPerPacket = bigEndian32(bytes.subspan(16));
    layout.framesPerPacket = bigEndian32(bytes.subspan(20));
    layout.channelCount = bigEndian32(bytes.subspan(24));
    if (!std::isfinite(layout.sampleRate) || layout.sampleRate <= 0) {
        throw std::runtime_error("the format description has no valid sample rate");
    }
    if (layout.channelCount == 0) throw std::runtime_error("the format description has no channels");
}

// Fills in where the audio is, from the data chunk whose header is at `offset`.
void readData(const FileDescriptor& file, std::int64_t offset, std::int64_t declaredSize, std::int64_t fileSize,
              CafLayout& layout) {
    layout.dataSizeOffset = offset + 4;
    layout.audioOffset = offset + std::int64_t(chunkHeaderSize + editCountSize);
    if (layout.audioOffset > fileSize) throw std::runtime_error("the audio data is cut off before it begins");
    const std::int64_t onDisk = fileSize - layout.audioOffset;

    // -1 (or anything else below the edit count) means the size was never written.
    bool current = declaredSize >= std::int64_t(editCountSize);
    // Take 1000 bytes on disk after the edit count. A declared size of 1004 matches exactly and is
    // current; 1204 promises 200 bytes too many and is not; 804 is current only if a plausible
    // chunk header stands 800 bytes into the audio, since otherwise the writer went on past the
    // size it recorded.
    if (current) {
        const std::int64_t declaredAudio = declaredSize - std::int64_t(editCountSize);
        if (declaredAudio > onDisk) {
            current = false;  // the header promises more than the file holds
        } else if (declaredAudio < onDisk) {
            current = chunkStartsAt(file, layout.audioOffset + declaredAudio, fileSize);
        }
    }
    layout.dataSizeIsCurrent = current;
    std::int64_t bytes = current ? declaredSize - std::int64_t(editCountSize) : onDisk;
    // A writer may have stopped in the middle of a packet: 1003 bytes of 4-byte packets count as
    // 1000. Packets of varying size (0) cannot be rounded, and the test also avoids dividing by
    // zero.
    if (layout.bytesPerPacket > 0) bytes -= bytes % layout.bytesPerPacket;
    layout.audioBytes = bytes;
}

}  // namespace

std::optional<std::int64_t> CafLayout::frameCount() const {
    // Packets of these formats are whole frames of samples, read without a codec.
    const bool plainSamples =
        formatId == fourCharCode("lpcm") || formatId == fourCharCode("ulaw") || formatId == fourCharCode("alaw");
    if (!plainSamples || bytesPerPacket == 0 || framesPerPacket == 0) return std::nullopt;
    // Divides first, so that only whole packets count: 1000 bytes in 4-byte packets of one frame
    // are 250 frames.
    return audioBytes / bytesPerPacket * framesPerPacket;
}

std::optional<CafLayout> readCafLayout(const FileDescriptor& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw std::system_error(errno, std::generic_category(), "stat");
    const std::int64_t fileSize = status.st_size;

    std::array<std::uint8_t, fileHeaderSize> fileHeader{};
    // A file too short for the header is also taken as not a CAF, rather than as a broken one.
    if (!readAt(file, 0, fileHeader) || bigEndian32(fileHeader) != caffType) return std::nullopt;
    const std::uint32_t version = bigEndian32(std::span(fileHeader).subspan(4)) >> 16;
    if (version != 1) throw std::runtime_error("unsupported CAF version " + std::to_string(version));

    CafLayout layout;
    bool haveDesc = false;
    std::int64_t offset = fileHeaderSize;
    // The offset never passes the end of the file: the loop asks for room for a header, and the
    // check below keeps each payload within what remains.
    while (fileSize - offset >= std::int64_t(chunkHeaderSize)) {
        std::array<std::uint8_t, chunkHeaderSize> header{};
        if (!readAt(file, offset, header)) break;
        const std::uint32_t type = bigEndian32(header);
        const std::int64_t size = bigEndian64(std::span(header).subspan(4));
        // Handled before the bounds check below, because the data chunk's size may rightly be -1
        // or wrong, which would be an error in any other chunk.
        if (type == dataType) {
            if (!haveDesc) throw std::runtime_error("the audio data comes before its format description");
            readData(file, offset, size, fileSize, layout);
            return layout;
        }
        const std::int64_t payload = offset + std::int64_t(chunkHeaderSize);
        // Compares with the bytes that remain instead of adding first, since payload + size could
        // overflow for a huge declared size.
        if (size < 0 || size > fileSize - payload) {
            throw std::runtime_error(chunkName(type) + " runs past the end of the file");
        }
        if (type == descType) {
            readDesc(file, payload, size, layout);
            haveDesc = true;
        } else if (!haveDesc) {
            throw std::runtime_error("the file does not begin with a format description");
        }
        offset = payload + size;
    }
    throw std::runtime_error(haveDesc ? "the file holds no audio data" : "the file holds no format description");
}

}  // namespace tovira
