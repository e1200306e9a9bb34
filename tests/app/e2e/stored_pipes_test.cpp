// The real program launched over stored files that are pipes: each reader
// refuses the pipe without blocking on it, the launch goes on, the pipes are
// left where they are, and SIGTERM still ends the program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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

// Whether the program's log comes to hold `text` within the session's budget.
bool waitForLog(const ToviraInstance& app, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(DesktopSession::budget);
    while (std::chrono::steady_clock::now() < deadline) {
        if (app.log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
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
    };
    // A download plan that cannot be read is one the model manager drops
    // and makes again; it must only not stall the launch.
    const fs::path plan = support / "Models" / ".downloads" / "parakeet-ultra.plan.json";
    makePipe(plan);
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
    EXPECT_TRUE(waitForLog(app, "cannot be read")) << app.log();
    EXPECT_TRUE(app.isRunning());
    EXPECT_EQ(app.stop(), 0) << app.log();
    EXPECT_TRUE(fs::is_fifo(settings));
}

}  // namespace
}  // namespace tovira::testing
