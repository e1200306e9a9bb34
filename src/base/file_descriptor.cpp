/*
 * Owns one descriptor, with -1 meaning none, closes it at most once, and reads at an offset until
 * the buffer is full or the file ends.
 */
#include "base/file_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tovira {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int FileDescriptor::close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    // Cleared even when closing failed, so the destructor cannot close a number since reused.
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

std::size_t FileDescriptor::readAt(std::int64_t offset, std::span<std::byte> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pread(fd_, bytes.data() + done, bytes.size() - done, offset + std::int64_t(done));
        if (count < 0) {
            // A signal interrupted the read before any data came; retry.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (count == 0) break;
        done += std::size_t(count);
    }
    return done;
}

}  // namespace tovira
