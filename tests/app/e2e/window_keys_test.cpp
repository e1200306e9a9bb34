// The real program's windows as desktop windows on a desktop of the test's
// own: the application's keys typed into each of them, the main window held
// to its minimum size by the window manager, the settings and the first-run
// window closed by their keys, and a tap on the first-run window's
// background that leaves the window where it is. Screenshots go to the
// build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "calls/call_recorder.h"
#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
const std::string settingsTitle = "Налаштування";
const std::string onboardingTitle = "Знайомство з Tovira";
// The record button's yellow.
constexpr std::uint32_t accentYellow = 0xFFC83D;

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many meetings on disk are being recorded, and how many there are.
std::pair<int, int> meetingsOnDisk(const std::filesystem::path& meetings) {
    std::error_code error;
    int recording = 0, all = 0;
    for (const auto& entry : std::filesystem::directory_iterator(meetings, error)) {
        const std::string record = readFile(entry.path() / "meeting.json");
        if (record.empty()) continue;
        ++all;
        if (record.find("\"recording\"") != std::string::npos) ++recording;
    }
    return {recording, all};
}

class WindowKeysSoundServerTest : public SoundServerTest {
protected:
    // The program on a desktop of its own; false when the desktop cannot be had.
    bool start(const std::string& name, bool firstRun = false) {
        desktop.emplace(output / (name + "-desktop"));
        if (!desktop->missing().empty()) return false;
        tovira.emplace(*desktop, output / (name + "-home"));
        if (!firstRun) tovira->skipOnboarding();
        tovira->start();
        return true;
    }
    std::optional<ScreenWindow> waitForMainWindow() {
        std::optional<ScreenWindow> main = desktop->waitForWindow("Tovira");
        if (main) desktop->waitUntilPainted(main->frame);
        return main;
    }

    std::optional<DesktopSession> desktop;
    std::optional<ToviraInstance> tovira;
};

TEST_F(WindowKeysSoundServerTest, TheMainWindowStopsAtItsMinimumSizeAndItsMenuShowsTheKeys) {
    if (!start("main-minimum")) GTEST_SKIP() << desktop->missing();
    const std::optional<ScreenWindow> main = waitForMainWindow();
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira->log();

    // Made smaller through the window manager, as by its corner: it stops
    // at 820 by 520 points of content, under its menu bar.
    desktop->resize(main->id, 400, 300);
    std::optional<ScreenRect> shrunk;
    ASSERT_TRUE(waitUntil(
        [&] {
            shrunk = desktop->frame(main->id);
            return shrunk && shrunk->width < main->frame.width;
        },
        DesktopSession::budget))
        << "the window manager did not resize the main window";
    EXPECT_EQ(shrunk->width, 820);
    EXPECT_GE(shrunk->height, 520);
    EXPECT_LT(shrunk->height, 520 + 60) << "more than a menu bar above the content";
    // Laid out again at that size: the toolbar's record button at its right end.
    const ScreenRect toolbarEnd{shrunk->x + shrunk->width - 160, shrunk->y, 160, 90};
    EXPECT_TRUE(waitUntil([&] { return desktop->findColor(toolbarEnd, accentYellow, 12).has_value(); },
                          DesktopSession::budget))
        << "the record button is not in the window at its minimum size";
    EXPECT_TRUE(desktop->screenshot(*shrunk, output / "main-at-minimum-size.png"));

    // The application menu, for a person to see the keys beside its entries.
    desktop->click(shrunk->x + 30, shrunk->y + 12);
    std::optional<ScreenWindow> menu;
    waitUntil(
        [&] {
            for (const ScreenWindow& window : desktop->windowsOfClass("tovira")) {
                if (window.id != main->id && window.frame.height > 60 && window.frame.width < 600) menu = window;
            }
            return menu.has_value();
        },
        DesktopSession::budget);
    ASSERT_TRUE(menu) << "the application menu did not open\n" << tovira->log();
    desktop->waitUntilPainted(menu->frame);
    EXPECT_TRUE(desktop->screenshot(menu->frame, output / "main-application-menu.png"));
    desktop->key("Escape");
    EXPECT_EQ(tovira->stop(), 0) << tovira->log();
}

TEST_F(WindowKeysSoundServerTest, TheApplicationsKeysWorkInTheMainAndTheSettingsWindow) {
    if (!start("window-keys")) GTEST_SKIP() << desktop->missing();
    const std::optional<ScreenWindow> main = waitForMainWindow();
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira->log();

    // Ctrl+, in the main window opens the settings.
    desktop->activate(main->id);
    desktop->key("ctrl+comma");
    const std::optional<ScreenWindow> settings = desktop->waitForWindow(settingsTitle);
    ASSERT_TRUE(settings) << "Ctrl+, did not open the settings\n" << tovira->log();
    EXPECT_TRUE(desktop->waitUntilPainted(settings->frame));

    // Ctrl+R in the settings records, and stops.
    desktop->activate(settings->id);
    desktop->key("ctrl+r");
    ASSERT_TRUE(waitUntil([&] { return meetingsOnDisk(tovira->meetingsFolder()).first == 1; }, DesktopSession::budget))
        << "Ctrl+R in the settings started no recording\n" << tovira->log();
    // Long enough to be kept, by the program's own measure: from the start,
    // which follows the record's saving at once, not by the length of the
    // track, which on a busy machine can hold seconds of silence filled in
    // at its first sound.
    const auto started = std::chrono::steady_clock::now();
    const auto kept = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(CallRecorder::shortestKept + 1));
    ASSERT_TRUE(waitUntil(
        [&] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(tovira->meetingsFolder(), error)) {
                if (std::filesystem::file_size(entry.path() / "me.caf", error) > 0 && !error &&
                    std::chrono::steady_clock::now() >= kept) {
                    return true;
                }
            }
            return false;
        },
        DesktopSession::budget))
        << tovira->log();
    desktop->activate(settings->id);
    desktop->key("ctrl+r");
    ASSERT_TRUE(waitUntil([&] { return meetingsOnDisk(tovira->meetingsFolder()) == std::pair{0, 1}; },
                          DesktopSession::budget))
        << "Ctrl+R in the settings did not stop the recording\n" << tovira->log();

    // Ctrl+Q quits, through the quit guard, which lets go at once with no recording.
    desktop->activate(main->id);
    desktop->key("ctrl+q");
    EXPECT_EQ(tovira->waitForExit(), 0) << "Ctrl+Q did not quit\n" << tovira->log();
}

TEST_F(WindowKeysSoundServerTest, EscapeAndCtrlWCloseTheSettings) {
    if (!start("settings-keys")) GTEST_SKIP() << desktop->missing();
    const std::optional<ScreenWindow> main = waitForMainWindow();
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira->log();
    for (const char* keys : {"Escape", "ctrl+w"}) {
        SCOPED_TRACE(keys);
        // Opened from the tray panel, whose Ctrl+, is its own.
        const std::optional<ScreenWindow> icon = desktop->waitForTrayIcon("tovira");
        ASSERT_TRUE(icon) << tovira->log();
        desktop->click(icon->frame);
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const ScreenWindow& window : desktop->windowsOfClass("tovira")) {
                    if (window.frame.width >= 290 && window.frame.width <= 340 && window.frame.y < 120) return true;
                }
                return false;
            },
            DesktopSession::budget))
            << "the tray panel did not open\n" << tovira->log();
        desktop->key("ctrl+comma");
        const std::optional<ScreenWindow> settings = desktop->waitForWindow(settingsTitle);
        ASSERT_TRUE(settings) << "the settings did not open\n" << tovira->log();
        desktop->activate(settings->id);
        desktop->key(keys);
        EXPECT_TRUE(desktop->waitUntilGone(settingsTitle)) << keys << " left the settings open";
        EXPECT_FALSE(desktop->windowsNamed("Tovira").empty()) << "the main window closed with the settings";
        // Off the icon, so that the next click there is a move and a click.
        desktop->movePointer(main->frame.centerX(), main->frame.centerY());
    }
    EXPECT_EQ(tovira->stop(), 0) << tovira->log();
}

// A tap on the background, press and release at one instant, as a
// touchpad's tap or a synthetic click: the window does not follow the
// pointer afterwards.
TEST_F(WindowKeysSoundServerTest, ATapOnTheFirstRunWindowsBackgroundLeavesItWhereItIs) {
    if (!start("first-run-tap", /*firstRun=*/true)) GTEST_SKIP() << desktop->missing();
    const std::optional<ScreenWindow> window = desktop->waitForWindow(onboardingTitle);
    ASSERT_TRUE(window) << "the first-run window did not open\n" << tovira->log();
    ASSERT_TRUE(desktop->waitUntilPainted(window->frame));
    const ScreenRect before = *desktop->frame(window->id);
    // The page's left margin, at mid height.
    desktop->click(before.x + 12, before.y + before.height / 2);
    desktop->movePointer(before.x + 212, before.y + before.height / 2 + 120);
    desktop->movePointer(before.x + 312, before.y + before.height / 2 + 160);
    EXPECT_FALSE(waitUntil(
        [&] {
            const std::optional<ScreenRect> now = desktop->frame(window->id);
            return !now || now->x != before.x || now->y != before.y;
        },
        3))
        << "the window follows the pointer after a tap";
    EXPECT_TRUE(desktop->screenshot({0, 0, 1400, 900}, output / "first-run-after-tap.png"));
    EXPECT_EQ(tovira->stop(), 0) << tovira->log();
}

TEST_F(WindowKeysSoundServerTest, TheFirstRunWindowTakesTheKeysAndClosesOnEscape) {
    if (!start("first-run-keys", /*firstRun=*/true)) GTEST_SKIP() << desktop->missing();
    const std::optional<ScreenWindow> window = desktop->waitForWindow(onboardingTitle);
    ASSERT_TRUE(window) << "the first-run window did not open\n" << tovira->log();
    ASSERT_TRUE(desktop->waitUntilPainted(window->frame));
    // With the window manager's frame around it, its close control in the title bar.
    EXPECT_TRUE(desktop->screenshot({window->frame.x - 8, window->frame.y - 40, window->frame.width + 16,
                                     window->frame.height + 48},
                                    output / "first-run-window.png"));

    // Ctrl+, here opens the settings, and Escape closes them again.
    desktop->activate(window->id);
    desktop->key("ctrl+comma");
    const std::optional<ScreenWindow> settings = desktop->waitForWindow(settingsTitle);
    EXPECT_TRUE(settings) << "Ctrl+, in the first-run window did not open the settings\n" << tovira->log();
    if (settings) {
        desktop->activate(settings->id);
        desktop->key("Escape");
        EXPECT_TRUE(desktop->waitUntilGone(settingsTitle)) << "Escape left the settings open";
    }

    // Escape closes the first run as its close control does: the first run
    // counts as done and the main window opens.
    desktop->activate(window->id);
    desktop->key("Escape");
    EXPECT_TRUE(desktop->waitUntilGone(onboardingTitle)) << "Escape left the first-run window open";
    const std::optional<ScreenWindow> main = desktop->waitForWindow("Tovira");
    ASSERT_TRUE(main) << "closing the first run did not open the main window\n" << tovira->log();
    const std::string defaults = readFile(tovira->configHome() / "Tovira" / "defaults.json");
    EXPECT_NE(defaults.find("\"onboardingDone\" : true"), std::string::npos) << defaults;
    EXPECT_EQ(tovira->stop(), 0) << tovira->log();
}

}  // namespace
}  // namespace tovira::testing
