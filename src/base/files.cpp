#include "base/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/file_descriptor.h"

namespace tovira {
namespace {

constexpr std::string_view cacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";
constexpr std::string_view cacheTagName = "CACHEDIR.TAG";

// Removes the temporary file of an unfinished atomic write.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void keep() { path_.clear(); }

private:
    std::filesystem::path path_;
};

// The name only has to be unlikely to collide: O_EXCL settles any collision.
std::string temporarySuffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
    }
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(value));
    return text.data();
}

int renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw FileError(file, "write", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

FileError::FileError(std::filesystem::path path, std::string step, int code)
    : std::runtime_error(step + " " + path.string() + ": " + std::strerror(code)),
      path_(std::move(path)),
      step_(std::move(step)),
      code_(code) {}

void Files::writeAtomically(const std::filesystem::path& file, std::string_view bytes) {
    writeAtomically(file, bytes, renameFile);
}

void Files::writeAtomically(const std::filesystem::path& file, std::string_view bytes, const RenameStep& rename) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    // Hidden, and named after the target, so that a leftover from a crash is
    // recognisable and out of the way of listings by name.
    std::string prefix = "." + file.filename().string() + ".tmp-";

    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / (prefix + temporarySuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100)) throw FileError(file, "create temporary file", errno);
    }
    FileDescriptor descriptor(fd);
    TemporaryFile cleanup(temporary);

    writeAll(descriptor.get(), bytes, file);
    if (::fsync(descriptor.get()) != 0) throw FileError(file, "fsync", errno);
    if (int code = descriptor.close(); code != 0) throw FileError(file, "close", code);
    if (int code = rename(temporary, file); code != 0) throw FileError(file, "rename", code);
    cleanup.keep();

    // Makes the rename itself survive a crash.
    FileDescriptor folderDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderDescriptor.get() < 0) throw FileError(folder, "open folder", errno);
    // Some file systems cannot sync a folder and say so with EINVAL; there is
    // nothing more to do on them.
    if (::fsync(folderDescriptor.get()) != 0 && errno != EINVAL) throw FileError(folder, "fsync folder", errno);
}

std::string Files::read(const std::filesystem::path& file, std::size_t spare) {
    // A pipe put where a stored file should be would block the open until
    // some writer came, and the read after it for ever; opened without
    // blocking, it and every other file that is not a regular one is refused
    // before a byte is read, and left where it is.
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (descriptor.get() < 0) throw FileError(file, "open", errno);

    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) throw FileError(file, "stat", errno);
    if (S_ISDIR(status.st_mode)) throw FileError(file, "read", EISDIR);
    if (!S_ISREG(status.st_mode)) throw FileError(file, "read (not a regular file)", EINVAL);
    // Read straight into the string, one byte more than the size said so
    // that the end shows without a second pass; a file that grows meanwhile
    // is read on in larger steps.
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size) + 1 + spare);
    content.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == content.size()) content.resize(content.size() + std::max<std::size_t>(content.size(), 65536));
        const ssize_t count = ::read(descriptor.get(), content.data() + filled, content.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(file, "read", errno);
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    if (content.capacity() < filled + spare) content.reserve(filled + spare);
    return content;
}

std::vector<std::filesystem::path> Files::list(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    std::vector<std::filesystem::path> paths;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        paths.push_back(entries->path());
    }
    if (error) throw FileError(folder, "list", error.value());
    std::sort(paths.begin(), paths.end(),
              [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });
    return paths;
}

void Files::createFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw FileError(folder, "create folder", error.value());
    // create_directories is content with an existing file of that name.
    if (!std::filesystem::is_directory(folder, error)) throw FileError(folder, "create folder", ENOTDIR);
}

std::int64_t Files::freeSpace(const std::filesystem::path& path) {
    struct statvfs status {};
    if (::statvfs(path.c_str(), &status) != 0) throw FileError(path, "statvfs", errno);
    return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

std::uint64_t Files::physicalMemory() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) throw std::runtime_error("the physical memory size is not available");
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void Files::excludeFromBackup(const std::filesystem::path& folder) {
    if (isExcludedFromBackup(folder)) return;
    std::string content(cacheTagSignature);
    content +=
        "\n"
        "# This file is a cache directory tag created by Tovira.\n"
        "# For information about cache directory tags, see:\n"
        "#\thttps://bford.info/cachedir/\n";
    writeAtomically(folder / cacheTagName, content);
}

bool Files::isExcludedFromBackup(const std::filesystem::path& folder) {
    std::ifstream in(folder / cacheTagName, std::ios::binary);
    std::string start(cacheTagSignature.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    return in && start == cacheTagSignature;
}

}  // namespace tovira
