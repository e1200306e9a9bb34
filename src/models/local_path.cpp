/*
 * Guards the step from a textual local path to a location on disk. fileLocation first checks the
 * text alone, then walks the file system for symbolic links, and joins folder and path only when
 * both checks pass.
 */
#include "models/local_path.h"

#include <string>
#include <system_error>

#include "models/local_ai_error.h"

namespace tovira {

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        // For the last part `end` is npos, and substr clamps the oversized count to the end of the
        // string.
        const std::string_view part = path.substr(start, end - start);
        // "a/" fails here: the second round starts at 2, the string's size, and yields an empty
        // part.
        if (part.empty() || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool hasSymbolicLinkOnTheWay(const std::filesystem::path& folder, std::string_view localPath) {
    std::filesystem::path item = folder;
    std::size_t start = 0;
    while (start <= localPath.size()) {
        const std::size_t end = localPath.find('/', start);
        item /= std::string(localPath.substr(start, end - start));
        std::error_code error;
        // symlink_status reports the link itself; status would follow it and hide it.
        const auto status = std::filesystem::symlink_status(item, error);
        if (status.type() == std::filesystem::file_type::symlink) return true;
        if (error || status.type() == std::filesystem::file_type::not_found) return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

std::filesystem::path fileLocation(const std::filesystem::path& folder, std::string_view localPath) {
    if (!isSafeRelativePath(localPath) || hasSymbolicLinkOnTheWay(folder, localPath)) {
        throw LocalAIError::invalidArtifact(std::string(localPath));
    }
    return folder / std::string(localPath);
}

}  // namespace tovira
