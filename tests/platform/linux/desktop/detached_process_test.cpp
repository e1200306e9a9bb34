/*
 * Checks that a program can be started without a shell and looked up in a PATH-like list. The
 * first test runs a script that writes its arguments to a file and waits for that file, since the
 * program runs apart from the test. The others cover starts that must be refused and names that
 * must not be found.
 */
#include "platform/linux/desktop/detached_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

TEST(DetachedProcessTest, ArgumentsArriveAsTheyAreWithNoShellBetween) {
    testing::TempDir dir;
    const fs::path out = dir / "arguments";
    const fs::path program = dir.write("bin/echo-arguments", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                                               out.string() + ".part' && mv '" + out.string() +
                                                               ".part' '" + out.string() + "'\n");
    ::chmod(program.c_str(), 0755);
    // A shell would run both substitutions, and the first would create the file "ran"; its absence
    // below shows that no shell saw the text.
    const std::string hostile = "$(touch " + (dir / "ran").string() + "); `id`";
    // The first item is the program's own name, argv[0], so the script's "$@" starts at "sound".
    ASSERT_TRUE(startDetached(program, {"echo-arguments", "sound", hostile, "two words"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(testing::TempDir::read(out), "sound\n" + hostile + "\ntwo words\n");
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(DetachedProcessTest, AProgramThatCannotRunIsNotStarted) {
    testing::TempDir dir;
    const fs::path plain = dir.write("plain", "#!/bin/sh\n");
    EXPECT_FALSE(startDetached(dir / "missing", {"missing"}));
    // The file exists but was never made executable.
    EXPECT_FALSE(startDetached(plain, {"plain"}));
    // Even a program that can run is refused without an argv[0].
    EXPECT_FALSE(startDetached("/bin/true", {}));
}

TEST(DetachedProcessTest, FindsOnlyExecutablesInAbsoluteFolders) {
    testing::TempDir dir;
    const fs::path program = dir.write("bin/tool", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    EXPECT_EQ(findProgram("tool", "/nonexistent:" + (dir / "bin").string()), program);
    EXPECT_EQ(findProgram("tool", "bin"), std::nullopt);
    // A name with a slash is refused although bin/tool exists below this folder and is executable.
    EXPECT_EQ(findProgram("bin/tool", dir.path().string()), std::nullopt);
    EXPECT_EQ(findProgram("", (dir / "bin").string()), std::nullopt);
    EXPECT_EQ(findProgram("bin", dir.path().string()), std::nullopt);  // a folder
}

}  // namespace
}  // namespace tovira
