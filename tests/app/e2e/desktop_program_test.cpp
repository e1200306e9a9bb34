// The program as a desktop installs it: one running instance per session,
// and an install into a prefix of its own that finds its resources there.

#include <gtest/gtest.h>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"

namespace tovira::testing {
namespace {

// Both tests start the real program through ToviraInstance inside a DesktopSession and judge it
// from outside, by its windows, exit codes and log. Each keeps its desktop and home folders under
// this output folder, and skips when the desktop reports something missing.
const std::filesystem::path output = TOVIRA_E2E_OUTPUT;

TEST(DesktopProgramTest, ASecondStartBringsBackTheRunningOnesMainWindow) {
    DesktopSession desktop(output / "single-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance first(desktop, output / "single-home");
    first.skipOnboarding();
    first.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << first.log();
    // Minimized first, so that the window found after the second start has to be one brought back,
    // not the one still open from the first.
    ASSERT_TRUE(runForOutput({"xdotool", "windowminimize", std::to_string(main->id)}, desktop.environment()));
    ASSERT_TRUE(desktop.waitUntilGone("Tovira")) << "the main window did not go";

    // The same desktop and home as the first, which is still running from that home, hence
    // keepHome.
    ToviraInstance second(desktop, output / "single-home", /*keepHome=*/true);
    second.start();
    EXPECT_EQ(second.waitForExit(), 0) << second.log();
    EXPECT_TRUE(desktop.waitForWindow("Tovira")) << "the running one did not show its main window";
    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(first.stop(), 0) << first.log();
}

TEST(DesktopProgramTest, AnInstallRunsFromItsPrefixWithItsOwnResources) {
    const std::filesystem::path prefix = output / "prefix";
    // Files left by an earlier run would satisfy the existence checks below even if the install no
    // longer wrote them.
    std::filesystem::remove_all(prefix);
    ASSERT_TRUE(runForOutput({"cmake", "--install", TOVIRA_BUILD_DIR, "--prefix", prefix.string()}))
        << "cmake --install failed";
    for (const char* file : {"bin/tovira", "share/applications/tovira.desktop", "share/tovira/strings/uk.json",
                             "share/tovira/icons/mic.fill.svg", "share/icons/hicolor/48x48/apps/tovira.png",
                             "share/icons/hicolor/scalable/apps/tovira.svg"}) {
        EXPECT_TRUE(std::filesystem::exists(prefix / file)) << file;
    }
    // The validator is optional: where the shell does not find it, the entry goes unchecked and
    // the test carries on.
    if (runForOutput({"sh", "-c", "command -v desktop-file-validate"})) {
        EXPECT_TRUE(runForOutput({"desktop-file-validate", (prefix / "share/applications/tovira.desktop").string()}));
    }

    // Opened only now, so the checks of the installed files run even where no desktop can.
    DesktopSession desktop(output / "install-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance installed(desktop, output / "install-home");
    installed.skipOnboarding();
    installed.start({}, prefix / "bin" / "tovira");
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << installed.log();
    // The desktop entry's StartupWMClass names the windows' class.
    const auto windowClass = runForOutput({"xprop", "-id", std::to_string(main->id), "WM_CLASS"}, desktop.environment());
    ASSERT_TRUE(windowClass);
    // xprop prints the class in quotes; matching them too rejects a longer name that merely
    // contains tovira.
    EXPECT_NE(windowClass->find("\"tovira\""), std::string::npos) << *windowClass;
    EXPECT_NE(installed.log().find("Resources from " + std::filesystem::canonical(prefix).string() + "/share/tovira"),
              std::string::npos)
        << installed.log();
    EXPECT_EQ(installed.stop(), 0) << installed.log();
}

}  // namespace
}  // namespace tovira::testing
