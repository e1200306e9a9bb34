#include "records/recording_parts.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "records/meeting_storage_error.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// The join streams through one buffer, so its memory does not grow with the
// recording.
constexpr std::uint32_t joinBufferFrames = 65536;
// Room kept free beyond the sources' size, for the record and the marker.
constexpr std::int64_t freeSpaceMargin = 5'000'000;

// N of "audio.part<N>.caf": an optional sign and decimal digits that fit a
// 64-bit integer.
std::optional<std::int64_t> partNumber(std::string_view name) {
    constexpr std::string_view prefix = "audio.part";
    constexpr std::string_view suffix = ".caf";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const bool negative = number.starts_with('-');
    if (negative || number.starts_with('+')) number.remove_prefix(1);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc{}) return std::nullopt;
    if (negative) value = -value;
    return value;
}

// Whether anything, a dangling symbolic link included, has this name.
bool isPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void removeIgnoringFailure(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Puts the merged file in the main file's place, replacing the main file when
// there is one; one rename either way, so the main file is never missing.
void moveIntoPlace(const fs::path& merged, const fs::path& mainFile) {
    std::error_code error;
    fs::rename(merged, mainFile, error);
    if (error) throw FileError(mainFile, "replace", error.value());
}

void removePartsAndMarker(const fs::path& mainFile, const fs::path& marker) {
    for (const fs::path& part : recordingPartURLs(mainFile)) removeIgnoringFailure(part);
    removeIgnoringFailure(marker);
}

std::int64_t sizeOrZero(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

std::vector<fs::path> recordingPartURLs(const fs::path& mainFile) {
    std::vector<fs::path> names;
    try {
        names = Files::list(mainFile.parent_path());
    } catch (const FileError&) {
        return {};
    }
    std::vector<std::pair<std::int64_t, fs::path>> parts;
    for (fs::path& path : names) {
        // A main file named like a part is not appended to itself, nor removed
        // with the parts once they are joined.
        if (path.filename() == mainFile.filename()) continue;
        if (const std::optional<std::int64_t> number = partNumber(path.filename().native())) {
            parts.emplace_back(*number, std::move(path));
        }
    }
    std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> ordered;
    ordered.reserve(parts.size());
    for (auto& part : parts) ordered.push_back(std::move(part.second));
    return ordered;
}

void joinRecordingParts(const fs::path& mainFile, AudioFile& audioFiles, const FreeSpace& freeSpace) {
    const fs::path folder = mainFile.parent_path();
    const fs::path merged = folder / mergedAudioFileName;
    const fs::path marker = folder / joinMarkerFileName;
    // The join would remove or overwrite a main file that bears one of its own names.
    if (mainFile.filename() == mergedAudioFileName || mainFile.filename() == joinMarkerFileName) {
        throw MeetingStorageError::unsafeFileName();
    }

    if (isPresent(marker)) {
        if (isPresent(merged)) moveIntoPlace(merged, mainFile);
        removePartsAndMarker(mainFile, marker);
        return;
    }

    removeIgnoringFailure(merged);
    const std::vector<fs::path> parts = recordingPartURLs(mainFile);
    if (parts.empty()) return;

    std::vector<fs::path> sources{mainFile};
    sources.insert(sources.end(), parts.begin(), parts.end());
    std::vector<std::unique_ptr<AudioFileReader>> readers;
    readers.reserve(sources.size());
    for (const fs::path& source : sources) {
        readers.push_back(audioFiles.openForReading(source, SampleKind::int16, true));
    }

    const AudioFormat& format = readers.front()->processingFormat();
    std::int64_t totalFrames = 0;
    for (const auto& reader : readers) {
        const AudioFormat& other = reader->processingFormat();
        if (other.sampleRate != format.sampleRate || other.channelCount != format.channelCount) {
            throw MeetingStorageError::invalidAudio();
        }
        totalFrames += reader->length();
    }

    std::int64_t bytesNeeded = 0;
    for (const fs::path& source : sources) bytesNeeded += sizeOrZero(source);
    if (freeSpace(folder) < bytesNeeded + freeSpaceMargin) throw MeetingStorageError::insufficientSpace();

    try {
        std::unique_ptr<AudioFileWriter> writer =
            audioFiles.createForWriting(merged, readers.front()->fileSettings(), SampleKind::int16, true);
        std::optional<AudioBuffer> buffer = AudioBuffer::make(format, joinBufferFrames);
        if (!buffer) throw MeetingStorageError::invalidAudio();
        for (const auto& reader : readers) {
            while (reader->framePosition() < reader->length()) {
                reader->read(*buffer, joinBufferFrames);
                if (buffer->frameLength() == 0) break;
                writer->write(*buffer);
            }
        }
        writer->close();
        writer.reset();
        if (audioFiles.openForReading(merged, SampleKind::int16, true)->length() != totalFrames) {
            throw MeetingStorageError::invalidAudio();
        }
        Files::writeAtomically(marker, "");
    } catch (...) {
        removeIgnoringFailure(merged);
        throw;
    }

    readers.clear();
    moveIntoPlace(merged, mainFile);
    removePartsAndMarker(mainFile, marker);
}

}  // namespace tovira
