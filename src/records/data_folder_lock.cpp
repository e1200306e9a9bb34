#include "records/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/files.h"

namespace tovira {

std::optional<DataFolderLock> DataFolderLock::take(const std::filesystem::path& folder) {
    Files::createFolder(folder);
    const std::filesystem::path file = folder / fileName;
    // Not handed to the programs this one starts, which would hold the lock
    // past its end.
    FileDescriptor descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!descriptor.isOpen()) throw FileError(file, "open", errno);
    int result = 0;
    do {
        result = ::flock(descriptor.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK) return std::nullopt;
        throw FileError(file, "lock", errno);
    }
    return DataFolderLock(std::move(descriptor));
}

}  // namespace tovira
