#include "records/data_folder_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "base/files.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

// Whether a process of its own (as a second start of the program is) gets the lock.
bool anotherProcessTakes(const std::filesystem::path& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        bool taken = false;
        try {
            taken = DataFolderLock::take(folder).has_value();
        } catch (...) {
        }
        ::_exit(taken ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DataFolderLockTest, OneProcessAtATimeHoldsTheDataFolder) {
    testing::TempDir dir;
    const std::filesystem::path folder = dir / "Tovira";
    {
        std::optional<DataFolderLock> lock = DataFolderLock::take(folder);
        ASSERT_TRUE(lock);
        EXPECT_FALSE(anotherProcessTakes(folder));
        // A second open within the process is refused as well.
        EXPECT_FALSE(DataFolderLock::take(folder));
    }
    // Once the holder lets go (or dies), the next start gets it.
    EXPECT_TRUE(anotherProcessTakes(folder));
    EXPECT_TRUE(DataFolderLock::take(folder));
}

TEST(DataFolderLockTest, AFolderThatCannotBeMadeIsAnError) {
    testing::TempDir dir;
    dir.write("Tovira", "not a folder");
    EXPECT_THROW(DataFolderLock::take(dir / "Tovira"), FileError);
}

}  // namespace
}  // namespace tovira
