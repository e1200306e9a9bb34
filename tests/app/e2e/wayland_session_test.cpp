// The real program in a Wayland session: Debian's weston on its headless
// backend, the private bus and sound server. With XWayland there, Tovira's
// windows go to the X server, where its main window maps, records and
// stops with Ctrl+R, and its pill shows while another program's window
// covers the main window, and goes while part of it is in sight. Without an X server it
// starts on the Wayland platform, its icon goes to the tray, dictation is
// refused with its notice, and a recording starts and stops from the main
// window. The compositor's screenshots go to the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <QImage>

#include "accessibility_bus.h"
#include "harness/tovira_instance.h"
#include "platform/linux/sound_server.h"
#include "status_notifier_watcher.h"
#include "weston_session.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;

int recordingsOnDisk(const std::filesystem::path& meetings) {
    std::error_code error;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(meetings, error)) {
        std::ifstream in(entry.path() / "meeting.json");
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("\"recording\"") != std::string::npos) ++count;
    }
    return count;
}

// Screenshots until one differs from `before` inside `region`: the
// compositor shows what a window last drew, which may be a moment behind.
bool screenshotOnceChanged(const WestonSession& weston, const std::filesystem::path& before, const ScreenRect& region,
                           const std::filesystem::path& png) {
    const QImage old(QString::fromStdString(before.string()));
    const QRect inside(region.x, region.y, region.width, region.height);
    return waitUntil(
        [&] {
            if (!weston.screenshot(png)) return false;
            const QImage now(QString::fromStdString(png.string()));
            return !old.isNull() && !now.isNull() && now.copy(inside) != old.copy(inside);
        },
        DesktopSession::budget);
}

bool isMainWindow(const WestonSession::View& view) {
    return view.title == "Tovira" && view.frame.width >= 1180 && view.frame.height >= 780;
}

class WaylandSessionSoundServerTest : public SoundServerTest {};

TEST_F(WaylandSessionSoundServerTest, WithXWaylandTheWindowsGoToTheXServer) {
    WestonSession weston(output / "weston-x", /*xwayland=*/true);
    if (!weston.missing().empty()) GTEST_SKIP() << weston.missing();
    ToviraInstance tovira(weston.environment(), output / "weston-x-home");
    tovira.skipOnboarding();
    tovira.start();

    const std::optional<WestonSession::View> shown = weston.waitForView(isMainWindow);
    ASSERT_TRUE(shown) << "the compositor shows no main window\n" << tovira.log();
    EXPECT_NE(tovira.log().find("Windows on xcb"), std::string::npos) << tovira.log();
    // An X client's window: XWayland knows it.
    std::optional<std::string> window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = weston.xdotool({"search", "--onlyvisible", "--name", "^Tovira$"});
            return window && !window->empty();
        },
        DesktopSession::budget))
        << "XWayland has no window of Tovira";
    window = window->substr(0, window->find('\n'));
    EXPECT_TRUE(weston.screenshot(output / "weston-x-main.png"));

    // Ctrl+R in the window starts a recording and stops it.
    weston.xdotool({"windowactivate", "--sync", *window});
    weston.xdotool({"key", "--window", *window, "ctrl+r"});
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira.meetingsFolder()) == 1; }, DesktopSession::budget))
        << "Ctrl+R started no recording\n" << tovira.log();
    EXPECT_TRUE(screenshotOnceChanged(weston, output / "weston-x-main.png", shown->frame, output / "weston-x-recording.png"))
        << "the window did not show the recording";
    weston.xdotool({"key", "--window", *window, "ctrl+r"});
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira.meetingsFolder()) == 0; }, DesktopSession::budget))
        << "Ctrl+R did not stop the recording\n" << tovira.log();
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

TEST_F(WaylandSessionSoundServerTest, WithoutAnXServerTheWindowsGoToWaylandAndDictationIsRefused) {
    WestonSession weston(output / "weston-only", /*xwayland=*/false);
    if (!weston.missing().empty()) GTEST_SKIP() << weston.missing();
    StatusNotifierWatcher tray(weston.environment().at("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(tray.isRunning());
    // Nothing types into a Wayland window from outside: a screen reader
    // presses the buttons.
    AccessibilityBus reader(weston.environment(), output / "weston-only-a11y");
    if (!reader.missing().empty()) GTEST_SKIP() << reader.missing();
    ToviraInstance tovira(weston.environment(), output / "weston-only-home");
    tovira.setDefaults(R"({"onboardingDone": true, "dictationEnabled": true})");
    tovira.start({{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});

    ASSERT_TRUE(weston.waitForView(isMainWindow)) << "the compositor shows no main window\n" << tovira.log();
    EXPECT_NE(tovira.log().find("Windows on wayland, without an X server"), std::string::npos) << tovira.log();
    const std::optional<WestonSession::View> notice =
        weston.waitForView([](const WestonSession::View& view) { return view.title == "Диктовка не працює в цьому сеансі"; });
    ASSERT_TRUE(notice) << "dictation was not refused with a notice\n" << tovira.log();
    EXPECT_TRUE(weston.screenshot(output / "weston-only-dictation-refused.png"));
    // The tray works there too.
    EXPECT_TRUE(waitUntil([&] { return !tray.items().empty(); }, DesktopSession::budget))
        << "the icon did not register with the tray\n" << tovira.log();

    // And so does recording, from the main window once the notice is read.
    ASSERT_TRUE(reader.waitFor("tovira", [](const AccessibleObject& o) { return o.name == "Зрозуміло"; }))
        << "the notice has no button for the reader";
    ASSERT_TRUE(reader.act("tovira", "press", "Зрозуміло", "push button"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<WestonSession::View> views = weston.views();
            return std::none_of(views.begin(), views.end(), [&](const WestonSession::View& view) {
                return view.title == notice->title;
            });
        },
        DesktopSession::budget))
        << "the notice stayed";
    ASSERT_TRUE(reader.waitFor("tovira", [](const AccessibleObject& o) {
        return o.role == "push button" && o.name == "Записати";
    })) << "no record button for the reader";
    ASSERT_TRUE(reader.act("tovira", "press", "Записати", "push button"));
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira.meetingsFolder()) == 1; }, DesktopSession::budget))
        << "the record button started no recording\n" << tovira.log();
    ASSERT_TRUE(reader.waitFor("tovira", [](const AccessibleObject& o) {
        return o.role == "push button" && o.nameStartsWith("Зупинити");
    })) << "no stop button while recording";
    EXPECT_TRUE(weston.screenshot(output / "weston-only-recording.png"));
    ASSERT_TRUE(reader.act("tovira", "press", "Зупинити*", "push button"));
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira.meetingsFolder()) == 0; }, DesktopSession::budget))
        << "the stop button did not stop the recording\n" << tovira.log();
    EXPECT_TRUE(tovira.isRunning());
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

// What the compositor shows, for a failure's message.
std::string describe(const std::vector<WestonSession::View>& views) {
    std::string text;
    for (const WestonSession::View& view : views) {
        text += "[" + view.role + " \"" + view.title + "\" " + std::to_string(int(view.frame.width)) + "x" +
                std::to_string(int(view.frame.height)) + "+" + std::to_string(int(view.frame.x)) + "+" +
                std::to_string(int(view.frame.y)) + "] ";
    }
    return text;
}

// Weston's window manager keeps no _NET_CLIENT_LIST_STACKING and minimises
// nothing, so only the X server's own stacking order (the window manager's
// frames, top last) tells what covers the main window there.
TEST_F(WaylandSessionSoundServerTest, WithXWaylandThePillShowsWhileAnotherWindowCoversTheMainWindow) {
    WestonSession weston(output / "weston-cover", /*xwayland=*/true);
    if (!weston.missing().empty()) GTEST_SKIP() << weston.missing();
    ToviraInstance tovira(weston.environment(), output / "weston-cover-home");
    tovira.skipOnboarding();
    tovira.start();
    ASSERT_TRUE(weston.waitForView(isMainWindow)) << tovira.log();
    std::optional<std::string> window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = weston.xdotool({"search", "--onlyvisible", "--name", "^Tovira$"});
            return window && !window->empty();
        },
        DesktopSession::budget));
    window = window->substr(0, window->find('\n'));
    weston.xdotool({"windowactivate", "--sync", *window});
    weston.xdotool({"key", "--window", *window, "ctrl+r"});
    ASSERT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira.meetingsFolder()) == 1; }, DesktopSession::budget))
        << tovira.log();
    // The pill, one line high, inside the frame weston's window manager
    // gives every X window, its shadow included (about 35 points a side);
    // weston names no floating window, and places it where it likes.
    const auto isPill = [](const WestonSession::View& view) {
        return (view.title.empty() || view.title == "Tovira") && view.frame.height >= 30 && view.frame.height <= 130 &&
               view.frame.width > 64 && view.frame.width < 360;
    };
    EXPECT_FALSE(weston.waitForView(isPill, 2)) << "a pill beside the main window";

    // Another X client's window over the whole screen. Weston's shell puts a
    // window that maps smaller than the screen at a random place, and until
    // the window first changes size tells the X server its frame is at the
    // top left: only one that maps as large as the screen is where X has it
    // (at the top left), and covers the main window wherever that went.
    std::map<std::string, std::string> x = weston.environment();
    x["QT_QPA_PLATFORM"] = "xcb";
    const std::string full = std::to_string(WestonSession::width);
    const std::string tall = std::to_string(WestonSession::height);
    // Dark, so that anything opaque drawn around the pill's rounded shape
    // shows against it.
    const std::filesystem::path dark = output / "weston-cover-dark.qss";
    std::ofstream(dark) << "QWidget { background: #15171c; color: #e0e0e0; }";
    ChildProcess cover({TOVIRA_TEXT_FIELD_WINDOW, "-stylesheet", dark.string(), "--title", "Cover", "--size",
                        full + "x" + tall},
                       x, output / "weston-cover-window.log");
    const auto isCover = [](const WestonSession::View& view) { return view.title == "Cover"; };
    const std::optional<WestonSession::View> shownCover = weston.waitForView(isCover);
    ASSERT_TRUE(shownCover) << "the other window did not show; the compositor shows " << describe(weston.views());
    ASSERT_EQ(shownCover->frame.x, 0) << describe(weston.views());
    ASSERT_EQ(shownCover->frame.y, 0) << describe(weston.views());
    std::optional<std::string> covering;
    ASSERT_TRUE(waitUntil(
        [&] {
            covering = weston.xdotool({"search", "--onlyvisible", "--name", "^Cover$"});
            return covering && !covering->empty();
        },
        DesktopSession::budget));
    covering = covering->substr(0, covering->find('\n'));
    ASSERT_TRUE(weston.waitForView(isPill))
        << "no pill while another window covers the main window; the compositor shows " << describe(weston.views())
        << "\n" << tovira.log();
    EXPECT_TRUE(weston.screenshot(output / "weston-cover-pill.png"));
    // Weston's window manager neither raises nor moves an X window on
    // request: the other window is made narrower instead, and the main
    // window shows again beside it.
    weston.xdotool({"windowsize", *covering, std::to_string(WestonSession::width / 2), tall});
    // Read off a scene graph that shows the main window (titled by the
    // meeting it shows now), so that a graph the compositor did not give
    // counts for nothing.
    const auto pillGone = [&] {
        const std::vector<WestonSession::View> views = weston.views();
        const auto isMainWindowOfTheMeeting = [](const WestonSession::View& view) {
            return view.title != "Cover" && view.frame.width >= 1180 && view.frame.height >= 780;
        };
        return std::any_of(views.begin(), views.end(), isMainWindowOfTheMeeting) &&
               std::none_of(views.begin(), views.end(), isPill);
    };
    EXPECT_TRUE(waitUntil(pillGone, DesktopSession::budget))
        << "the pill stayed with half the main window in sight; the compositor shows " << describe(weston.views());
    EXPECT_TRUE(weston.screenshot(output / "weston-cover-narrowed.png"));
    // And over all of it again.
    weston.xdotool({"windowsize", *covering, full, tall});
    EXPECT_TRUE(weston.waitForView(isPill))
        << "no pill once the other window covered the main window again; the compositor shows "
        << describe(weston.views());
    weston.xdotool({"key", "--window", *window, "ctrl+r"});
    EXPECT_TRUE(waitUntil([&] { return recordingsOnDisk(tovira.meetingsFolder()) == 0; }, DesktopSession::budget));
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

}  // namespace
}  // namespace tovira::testing
