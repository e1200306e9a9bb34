/*
 * Checks which executable path is told for a process id, for the test's own process and for ids
 * without a process.
 */
#include "platform/linux/desktop/proc_process_info.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace tovira {
namespace {

TEST(ProcProcessInfoTest, TellsTheExecutableOfALivingProcess) {
    const ProcProcessInfo processes;
    EXPECT_EQ(processes.currentProcessID(), ::getpid());
    EXPECT_EQ(processes.executablePath(::getpid()), std::filesystem::read_symlink("/proc/self/exe"));

    // A process that is gone, and ids that are none.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped by now, so not even a zombie's entry is left under /proc.
    for (const std::int32_t pid : {std::int32_t(child), 0, -1}) {
        EXPECT_EQ(processes.executablePath(pid), std::nullopt) << pid;
    }
}

}  // namespace
}  // namespace tovira
