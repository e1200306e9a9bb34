#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "base/file_descriptor.h"

namespace tovira {

// The guard of the user's data: one running program at a time keeps its
// meetings, dictations and models. It is an exclusive `flock` on a lock file
// in the data folder, taken before any store loads and held until the
// process ends (the system lets go of it when the process dies, however it
// dies), so a second start that finds it taken touches nothing and hands
// over to the first.
class DataFolderLock {
public:
    static constexpr const char* fileName = ".instance.lock";

    // Takes the lock of `folder`, creating the folder and the lock file when
    // they are missing; none when another process holds it. Throws FileError
    // when the folder or the file cannot be made or opened.
    static std::optional<DataFolderLock> take(const std::filesystem::path& folder);

private:
    explicit DataFolderLock(FileDescriptor file) : file_(std::move(file)) {}

    FileDescriptor file_;
};

}  // namespace tovira
