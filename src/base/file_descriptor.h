#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovira {

// An open file descriptor, closed when the value goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Closes now, so that a failing close (which can report a lost write on
    // some file systems) is seen; returns 0 or the errno. Closing a closed
    // descriptor returns 0.
    int close();

    // Reads bytes.size() bytes at `offset` without moving the file position;
    // fewer only where the file ends. Throws std::system_error when reading fails.
    std::size_t readAt(std::int64_t offset, std::span<std::byte> bytes) const;

private:
    int fd_ = -1;
};

}  // namespace tovira
