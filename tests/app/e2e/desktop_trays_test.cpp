// The real program on the trays desktops have: a StatusNotifier host on
// the bus (KDE's panel, GNOME's tray extension), whose icon registers there
// and opens its panel where the host is clicked; an XEmbed tray, which opens
// it under the icon; and a desktop with no tray at all (plain GNOME), where
// closing the last window quits instead of leaving an invisible program,
// unless a recording runs; and the icon switched off, where the program
// lives on and the applications menu brings its window back. Screenshots go
// to the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"
#include "status_notifier_watcher.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;

bool recordingOnDisk(const std::filesystem::path& meetings, bool recording) {
    std::error_code error;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(meetings, error)) {
        std::ifstream in(entry.path() / "meeting.json");
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("\"recording\"") != std::string::npos) ++count;
    }
    return recording ? count == 1 : count == 0;
}

// The tray panel: a window of the program a menu's width.
std::optional<ScreenWindow> findPanel(const DesktopSession& desktop) {
    for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
        if (window.frame.width >= 290 && window.frame.width <= 340 && window.frame.height > 200) return window;
    }
    return std::nullopt;
}

// The window manager's close, as the title bar's button or Alt+F4 ask for it.
void closeWindow(const DesktopSession& desktop, const ScreenWindow& window) {
    desktop.activate(window.id);
    desktop.key("alt+F4");
}

class DesktopTraysSoundServerTest : public SoundServerTest {};

TEST_F(DesktopTraysSoundServerTest, AStatusNotifierHostShowsTheIconAndOpensThePanelWhereItIsClicked) {
    DesktopSession desktop(output / "notifier-desktop", /*tray=*/false);
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    StatusNotifierWatcher watcher(desktop.environment().at("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(watcher.isRunning()) << "the test's watcher did not take its name on the bus";
    ToviraInstance tovira(desktop, output / "notifier-home");
    tovira.skipOnboarding();
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << tovira.log();

    std::vector<StatusNotifierWatcher::Item> items;
    ASSERT_TRUE(waitUntil([&] { return !(items = watcher.items()).empty(); }, DesktopSession::budget))
        << "the icon did not register with the watcher\n" << tovira.log();
    const StatusNotifierWatcher::Item icon = items.front();
    std::optional<std::vector<StatusNotifierWatcher::Pixmap>> pixmaps;
    ASSERT_TRUE(waitUntil([&] { return (pixmaps = watcher.iconPixmaps(icon)) && !pixmaps->empty(); },
                          DesktopSession::budget))
        << "the item shows no icon";
    EXPECT_GE(pixmaps->front().width, 16);
    EXPECT_EQ(watcher.textProperty(icon, "Status"), "Active");

    // A click on the icon: the host tells where; the pointer is there.
    struct Click {
        const char* method;
        int x, y;
    };
    for (const Click& click : {Click{"Activate", 900, 40}, Click{"ContextMenu", 420, 860}}) {
        SCOPED_TRACE(click.method);
        desktop.movePointer(click.x, click.y);
        ASSERT_TRUE(watcher.click(icon, click.method, click.x, click.y));
        std::optional<ScreenWindow> panel;
        ASSERT_TRUE(waitUntil([&] { return (panel = findPanel(desktop)).has_value(); }, DesktopSession::budget))
            << "the click did not open the panel\n" << tovira.log();
        ASSERT_TRUE(desktop.waitUntilPainted(panel->frame));
        EXPECT_TRUE(desktop.screenshot(panel->frame, output / (std::string("notifier-panel-") + click.method + ".png")));
        // Centred on the click, below it near the top of the screen, above it near the bottom.
        EXPECT_NEAR(panel->frame.centerX(), click.x, 4);
        if (click.y < 450) {
            EXPECT_NEAR(panel->frame.y, click.y + 7, 4);
        } else {
            EXPECT_NEAR(panel->frame.y + panel->frame.height, click.y - 6, 4);
        }
        // A second click closes it.
        ASSERT_TRUE(watcher.click(icon, click.method, click.x, click.y));
        EXPECT_TRUE(waitUntil([&] { return !findPanel(desktop); }, DesktopSession::budget)) << "the panel stayed";
    }

    // With a tray, closing the window leaves Tovira in it.
    closeWindow(desktop, *main);
    ASSERT_TRUE(desktop.waitUntilGone("Tovira"));
    EXPECT_FALSE(tovira.waitForExit(3)) << "Tovira quit though its icon is in the tray";
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

// An XEmbed tray (trayer, as XFCE's or MATE's panel) tells where its icon
// is: either button opens the panel right under it.
TEST_F(DesktopTraysSoundServerTest, AnXEmbedTrayOpensThePanelUnderTheIconOnEitherButton) {
    DesktopSession desktop(output / "xembed-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "xembed-home");
    tovira.skipOnboarding();
    tovira.start();
    ASSERT_TRUE(desktop.waitForWindow("Tovira")) << tovira.log();
    const std::optional<ScreenWindow> icon = desktop.waitForTrayIcon("tovira");
    ASSERT_TRUE(icon) << "no icon in the tray\n" << tovira.log();

    for (const bool secondary : {false, true}) {
        SCOPED_TRACE(secondary ? "right click" : "left click");
        if (secondary) {
            desktop.rightClick(icon->frame.centerX(), icon->frame.centerY());
        } else {
            desktop.click(icon->frame);
        }
        std::optional<ScreenWindow> panel;
        ASSERT_TRUE(waitUntil([&] { return (panel = findPanel(desktop)).has_value(); }, DesktopSession::budget))
            << "the click did not open the panel\n" << tovira.log();
        ASSERT_TRUE(desktop.waitUntilPainted(panel->frame));
        EXPECT_TRUE(desktop.screenshot({0, 0, 1400, 900},
                                       output / (std::string("xembed-panel-") + (secondary ? "right" : "left") + ".png")));
        // Under the icon, over it across, as far as the screen's edge lets it.
        EXPECT_NEAR(panel->frame.y, icon->frame.y + icon->frame.height + 6, 4);
        EXPECT_LE(panel->frame.x, icon->frame.centerX());
        EXPECT_GE(panel->frame.x + panel->frame.width, icon->frame.centerX());
        desktop.key("Escape");
        ASSERT_TRUE(waitUntil([&] { return !findPanel(desktop); }, DesktopSession::budget)) << "the panel stayed";
    }
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

TEST_F(DesktopTraysSoundServerTest, WithoutATrayTheLastWindowQuitsUnlessARecordingRuns) {
    DesktopSession desktop(output / "trayless-desktop", /*tray=*/false);
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    {
        ToviraInstance tovira(desktop, output / "trayless-home");
        tovira.skipOnboarding();
        tovira.start();
        const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
        ASSERT_TRUE(main) << tovira.log();
        ASSERT_TRUE(desktop.waitUntilPainted(main->frame));
        closeWindow(desktop, *main);
        EXPECT_EQ(tovira.waitForExit(), 0) << "closing the only window left Tovira running unseen\n" << tovira.log();
    }

    ToviraInstance tovira(desktop, output / "trayless-home", /*keepHome=*/true);
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "a second start showed no main window\n" << tovira.log();
    desktop.activate(main->id);
    desktop.key("ctrl+r");
    ASSERT_TRUE(waitUntil([&] { return recordingOnDisk(tovira.meetingsFolder(), true); }, DesktopSession::budget))
        << "Ctrl+R started no recording\n" << tovira.log();

    // While recording, the window stays and says why.
    closeWindow(desktop, *main);
    const std::optional<ScreenWindow> why = desktop.waitForWindow("Йде запис");
    ASSERT_TRUE(why) << "closing the window while recording said nothing\n" << tovira.log();
    ASSERT_TRUE(desktop.waitUntilPainted(why->frame));
    EXPECT_TRUE(desktop.screenshot(why->frame, output / "trayless-recording-close.png"));
    // The window is known by its id: it bears the recorded meeting's title.
    const std::vector<ScreenWindow> open = desktop.windowsOfClass("tovira");
    EXPECT_TRUE(std::any_of(open.begin(), open.end(), [&](const ScreenWindow& w) { return w.id == main->id; }))
        << "the main window closed while recording";
    EXPECT_TRUE(tovira.isRunning());
    desktop.activate(why->id);
    desktop.key("Escape");
    ASSERT_TRUE(desktop.waitUntilGone("Йде запис"));

    // Stopped, the window closes, and Tovira with it.
    desktop.activate(main->id);
    desktop.key("ctrl+r");
    ASSERT_TRUE(waitUntil([&] { return recordingOnDisk(tovira.meetingsFolder(), false); }, DesktopSession::budget))
        << "Ctrl+R did not stop the recording\n" << tovira.log();
    closeWindow(desktop, *main);
    EXPECT_EQ(tovira.waitForExit(), 0) << tovira.log();
}

// With the icon switched off on a desktop that has a tray, the program
// lives on as it does with its icon, and the applications menu brings it
// back: starting it again there shows the running one's main window.
TEST_F(DesktopTraysSoundServerTest, WithTheIconOffTheApplicationsMenuBringsTheClosedWindowBack) {
    DesktopSession desktop(output / "icon-off-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "icon-off-home");
    tovira.setDefaults(R"({"onboardingDone": true, "showsMenuBarIcon": false})");
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << tovira.log();
    ASSERT_TRUE(desktop.waitUntilPainted(main->frame));
    // The icon goes in with the windows, before the main window paints.
    EXPECT_FALSE(desktop.waitForTrayIcon("tovira", 0)) << "the icon shows though it is switched off";
    closeWindow(desktop, *main);
    ASSERT_TRUE(desktop.waitUntilGone("Tovira")) << "the main window did not close";

    // As the applications menu's entry starts it.
    ToviraInstance again(desktop, output / "icon-off-home", /*keepHome=*/true);
    again.start();
    EXPECT_EQ(again.waitForExit(), 0) << "the second start did not hand over to the running one\n" << again.log();
    const std::optional<ScreenWindow> back = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(back) << "the running one did not show its main window again\n" << tovira.log();
    ASSERT_TRUE(desktop.waitUntilPainted(back->frame));
    EXPECT_TRUE(desktop.screenshot(back->frame, output / "icon-off-window-back.png"));
    EXPECT_TRUE(tovira.isRunning());
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

}  // namespace
}  // namespace tovira::testing
