#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio_buffer.h"
#include "platform/audio_file.h"
#include "support/temp_dir.h"

namespace tovira::testing {

// 16-bit mono at a low rate keeps the files of a minute small and every
// sample exact through the join's 16-bit path.
inline constexpr AudioFileSettings smallTrack{8000, 1, SampleEncoding::int16};

// Writes `frames` frames of `level` in every channel to `writer`.
inline void writeLevel(AudioFileWriter& writer, std::int64_t frames, std::int16_t level) {
    const AudioFormat& format = writer.processingFormat();
    std::optional<AudioBuffer> buffer = AudioBuffer::make(format, 4096);
    if (!buffer) throw std::runtime_error("no buffer");
    for (std::int64_t done = 0; done < frames;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(4096, frames - done));
        buffer->setFrameLength(count);
        for (std::int16_t& sample : buffer->samples<std::int16_t>(0)) sample = level;
        writer.write(*buffer);
        done += count;
    }
}

// A finished audio file of `frames` frames of `level`.
inline void writeAudio(AudioFile& files, const std::filesystem::path& file, std::int64_t frames, std::int16_t level,
                       const AudioFileSettings& settings = smallTrack) {
    std::filesystem::create_directories(file.parent_path());
    auto writer = files.createForWriting(file, settings, SampleKind::int16, true);
    writeLevel(*writer, frames, level);
    writer->close();
}

// The file as a writer leaves it while it still writes: a copy taken before
// its writer closes.
inline void writeUnfinishedAudio(AudioFile& files, const std::filesystem::path& file, std::int64_t frames,
                                 const AudioFileSettings& settings = smallTrack) {
    std::filesystem::create_directories(file.parent_path());
    const std::filesystem::path open = file.parent_path() / ("writing-" + file.filename().string());
    auto writer = files.createForWriting(open, settings, SampleKind::int16, true);
    writeLevel(*writer, frames, 100);
    std::filesystem::copy_file(open, file, std::filesystem::copy_options::overwrite_existing);
    writer.reset();
    std::filesystem::remove(open);
}

// A CAF whose data size was never set, as a writer that dies at once leaves it.
inline void unsetCafDataSize(const std::filesystem::path& file) {
    std::string bytes = TempDir::read(file);
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos) throw std::runtime_error("no data chunk in " + file.string());
    for (std::size_t index = 0; index < 8; ++index) bytes[data + 4 + index] = '\xff';
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The samples of the first channel, as 16-bit integers.
inline std::vector<std::int16_t> readLevels(AudioFile& files, const std::filesystem::path& file) {
    auto reader = files.openForReading(file, SampleKind::int16, true);
    std::optional<AudioBuffer> buffer = AudioBuffer::make(reader->processingFormat(), 4096);
    std::vector<std::int16_t> levels;
    const std::size_t channels = reader->processingFormat().channelCount;
    while (true) {
        reader->read(*buffer, 4096);
        if (buffer->frameLength() == 0) break;
        const auto samples = buffer->samples<std::int16_t>(0);
        for (std::size_t index = 0; index < samples.size(); index += channels) levels.push_back(samples[index]);
    }
    return levels;
}

// `frames` times `level`, then the runs that follow.
struct Run {
    std::int64_t frames;
    std::int16_t level;
};
inline std::vector<std::int16_t> runs(std::initializer_list<Run> list) {
    std::vector<std::int16_t> levels;
    for (const Run& run : list) levels.insert(levels.end(), static_cast<std::size_t>(run.frames), run.level);
    return levels;
}

}  // namespace tovira::testing
