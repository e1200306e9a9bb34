// The real program launched over stored files that are pipes: each reader
// refuses the pipe without blocking on it, the launch goes on, the pipes are
// left where they are, and SIGTERM still ends the program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"

namespace tovira::testing {
namespace {

namespace fs = std::filesystem;

const fs::path output = TOVIRA_E2E_OUTPUT;

void makePipe(const fs::path& file) {
    fs::create_directories(file.parent_path());
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
}

TEST(StoredPipesTest, PipesWhereStoredFilesShouldBeAreRefusedAndTheLaunchGoesOn) {
    DesktopSession desktop(output / "pipes-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance app(desktop, output / "pipes-home");
    app.skipOnboarding();
    const fs::path support = app.dataHome() / "Tovira";
    const std::vector<fs::path> pipes = {
        app.meetingsFolder() / "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" / "meeting.json",
        support / "Dictations" / "2026-12-14.json",
        support / "Models" / ".downloads" / "parakeet-ultra.plan.json",
        support / "Models" / ".downloads" / "gemma-4-e2b-4bit.plan.json",
    };
    for (const fs::path& pipe : pipes) makePipe(pipe);

    app.start();
    EXPECT_TRUE(desktop.waitForWindow("Tovira")) << app.log();
    EXPECT_EQ(app.stop(), 0) << app.log();
    for (const fs::path& pipe : pipes) EXPECT_TRUE(fs::is_fifo(pipe)) << pipe;
}

TEST(StoredPipesTest, APipeInPlaceOfTheSettingsFileStartsFromTheDefaults) {
    DesktopSession desktop(output / "settings-pipe-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance app(desktop, output / "settings-pipe-home");
    const fs::path settings = app.configHome() / "Tovira" / "defaults.json";
    makePipe(settings);

    app.start();
    // Without readable settings the first run's tour opens.
    EXPECT_TRUE(desktop.waitForWindow("Знайомство з Tovira")) << app.log();
    EXPECT_EQ(app.stop(), 0) << app.log();
    EXPECT_TRUE(fs::is_fifo(settings));
}

}  // namespace
}  // namespace tovira::testing
