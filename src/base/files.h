#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// A file operation that failed: which file, at which step ("rename",
// "read", ...), and the errno the system gave.
class FileError : public std::runtime_error {
public:
    FileError(std::filesystem::path path, std::string step, int code);

    const std::filesystem::path& path() const { return path_; }
    const std::string& step() const { return step_; }
    int code() const { return code_; }

private:
    std::filesystem::path path_;
    std::string step_;
    int code_;
};

// The file operations the stores build on. Every failure is a FileError.
class Files {
public:
    Files() = delete;

    // Replaces `file` with `bytes` so that a crash or a failure at any point
    // leaves either the old content or the new one, never a mix: the bytes go
    // to a temporary file in the same folder, are flushed to disk, and the
    // temporary file is renamed over `file`. On failure the temporary file is
    // removed and the old file is untouched. A failure to flush the folder
    // after the rename is still reported, though the new content is then in place.
    static void writeAtomically(const std::filesystem::path& file, std::string_view bytes);

    // The step that moves the finished temporary file over the target:
    // returns 0, or the errno of its failure. The default is rename(2); tests
    // pass their own to make that step fail, which they cannot arrange with
    // permissions when they run as root.
    using RenameStep = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
    static void writeAtomically(const std::filesystem::path& file, std::string_view bytes,
                                const RenameStep& rename);

    // The whole content of a regular file. Every reader of a stored file
    // reads through it: it never blocks on a pipe, a device or a socket put
    // in a file's place, and refuses them (EINVAL; a folder gives EISDIR)
    // without touching them. The string keeps room for `spare` more bytes
    // past the content (a parser that reads whole blocks may read over its
    // end, with no copy of the text).
    static std::string read(const std::filesystem::path& file, std::size_t spare = 0);

    // The paths of a folder's entries (hidden ones too), sorted by name.
    static std::vector<std::filesystem::path> list(const std::filesystem::path& folder);

    // Creates `folder` and any missing parents; an existing folder is fine.
    static void createFolder(const std::filesystem::path& folder);

    // Bytes an unprivileged user can still write on the volume holding `path`.
    static std::int64_t freeSpace(const std::filesystem::path& path);

    // The machine's physical memory in bytes.
    static std::uint64_t physicalMemory();

    // Marks `folder` as one backups leave out, with a standard CACHEDIR.TAG
    // (which backup tools such as tar --exclude-caches, Borg and restic honour).
    static void excludeFromBackup(const std::filesystem::path& folder);
    // Whether `folder` holds a CACHEDIR.TAG beginning with its signature.
    static bool isExcludedFromBackup(const std::filesystem::path& folder);
};

}  // namespace tovira
