// The floating panel and the tray icon on a real X server with a window
// manager: a private Xvfb with openbox and a system tray (trayer), started by
// the test on a display number the server picks itself and stopped by their
// process ids. The Qt parts run in a child process of this test program on
// that display (one process holds one Qt platform), input comes from
// xdotool as a user's would, and what the window manager did is read off
// the server.

#include <QApplication>
#include <QProcess>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compositor_stand_in.h"
#include "qt_fixture.h"
#include "support/private_desktop.h"
#include "ui/qt/floating_panel.h"
#include "ui/qt/menu_bar_extra.h"
#include "ui/qt/x11_connection.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

bool inChild() { return tovira::testing::PrivateDesktop::inChild(); }

// The whole test, seen from this process: the server, its window manager
// and tray, and the child that does the Qt part.
TEST(FloatingPanelOnX11Test, PanelAndTrayBehaveUnderAWindowManager) {
    if (inChild()) GTEST_SKIP() << "this is the child";
    const tovira::testing::PrivateDesktop desktop({.tray = true});
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    const auto child = desktop.runThisProgram("FloatingPanelOnX11Child.*", 90);
    EXPECT_TRUE(child.passed(5)) << child.output;
}

// The child's side, on the private server.
class FloatingPanelOnX11Child : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inChild()) GTEST_SKIP() << "runs inside FloatingPanelOnX11Test's own X server";
        application();
        x11 = X11Connection::ofApplication();
        ASSERT_TRUE(x11) << "Qt is not on X11";
        ASSERT_TRUE(waitFor([&] { return !x11->listProperty(x11->root(), "_NET_SUPPORTING_WM_CHECK").empty(); }))
            << "no window manager";
    }

    // The window manager and the server answer in their own time.
    static bool waitFor(const std::function<bool()>& done) { return waitUntil(done, 60000); }
    static void xdotool(const QStringList& arguments) { ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0); }
    static QStringList at(QPoint p) { return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}; }

    std::uint32_t activeWindow() const {
        const auto active = x11->listProperty(x11->root(), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active.front();
    }
    // Bottom to top, as the window manager stacks them.
    std::vector<std::uint32_t> stacking() const { return x11->listProperty(x11->root(), "_NET_CLIENT_LIST_STACKING"); }
    bool isAbove(std::uint32_t upper, std::uint32_t lower) const {
        const auto order = stacking();
        const auto u = std::find(order.begin(), order.end(), upper);
        const auto l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }
    static std::uint32_t id(QWidget& window) { return static_cast<std::uint32_t>(window.winId()); }

    // A plain application window, shown and made active by the window manager.
    std::unique_ptr<QWidget> activeOtherWindow(QRect geometry) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Інше вікно"));
        window->setGeometry(geometry);
        window->show();
        window->raise();
        window->activateWindow();
        const std::uint32_t wanted = id(*window);
        EXPECT_TRUE(waitFor([&] { return activeWindow() == wanted; })) << "the other window did not become active";
        return window;
    }

    std::optional<X11Connection> x11;
    ManualClock clock;
    ManualMainQueue queue{clock};
    HostResources host{queue, symbolFolder(), Logger(nullptr, "ui")};
    Appearance appearance;
    WindowHost windows{host, appearance};
    int clicks = 0;
};

TEST_F(FloatingPanelOnX11Child, StaysAboveANewlyActivatedWindowAndTakesNoFocus) {
    FloatingPanel panel(windows, [this] {
        return Button(Text("Записати"), [this] { ++clicks; })
            .buttonStyle(PlainButtonStyle())
            .frame(240, 44)
            .background(Capsule().fill(Color::rgb(0.1, 0.1, 0.1)));
    });
    panel.show();
    panel.setOrigin({600, 120});
    const std::uint32_t pill = id(panel.view());
    ASSERT_TRUE(waitFor([&] {
        const auto order = stacking();
        return std::find(order.begin(), order.end(), pill) != order.end();
    })) << "the window manager did not take the panel";

    auto other = activeOtherWindow({500, 80, 400, 300});
    EXPECT_TRUE(waitFor([&] { return isAbove(pill, id(*other)); })) << "the panel is not above the active window";
    EXPECT_NE(activeWindow(), pill);

    // Told to the window manager: every workspace, above, out of the task bar.
    const auto desktop = x11->listProperty(pill, "_NET_WM_DESKTOP");
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop.front(), 0xFFFFFFFFu);
    const auto states = x11->listProperty(pill, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
        EXPECT_NE(std::find(states.begin(), states.end(), x11->atom(state)), states.end()) << state;
    }

    // A click on it acts at once, and the other window keeps the focus.
    const QRect frame = panel.view().geometry();
    xdotool(at(frame.center()) + QStringList{QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return clicks == 1; })) << "the click did not reach the panel";
    EXPECT_EQ(activeWindow(), id(*other));

    auto third = activeOtherWindow({520, 100, 300, 300});
    EXPECT_TRUE(waitFor([&] { return isAbove(pill, id(*third)) && isAbove(pill, id(*other)); }));
    EXPECT_NE(activeWindow(), pill);
}

TEST_F(FloatingPanelOnX11Child, WithoutACompositorItIsCutToItsOutlineAndFollowsOneComingAndGoing) {
    // A light window beneath, so that a black corner would show.
    const auto beneath = windowBeneath({100, 100, 500, 300}, Qt::white);
    ASSERT_TRUE(waitFor([&] { return beneath->isVisible(); }));

    FloatingPanel panel(
        windows, [] { return RoundedRectangle(20).fill(Color::rgb(0.2, 0.3, 0.5, 0.9)).frame(200, 60).padding(20); },
        {.draggable = false, .clickThrough = true, .sizesToContent = false});
    panel.setFrame({{200, 200}, {240, 100}});
    panel.show();
    // The surface at full strength is (51, 77, 128); the X server would
    // show its translucent pixels as (46, 69, 115).
    expectOutlineThatFollowsTheCompositor(panel, {.outside = {3, 3},
                                                  .inside = {120, 50},
                                                  .beneath = qRgb(255, 255, 255),
                                                  .surface = qRgb(51, 77, 128),
                                                  .tolerance = 3});
}

// What it draws growing (the dictation pill's notice, with its mark, is
// wider and taller than its spinner): the outline grows with it and what
// it takes in shows drawn, mark and all, not only filled; shrinking, the
// window beneath shows again.
TEST_F(FloatingPanelOnX11Child, WithoutACompositorItsOutlineGrowsAndShrinksWithWhatItDraws) {
    const auto beneath = windowBeneath({100, 100, 500, 300}, Qt::white);
    bool wide = false;
    FloatingPanel panel(
        windows,
        [&wide] {
            View surface = Capsule().fill(Color::rgb(0.2, 0.3, 0.5)).frame(wide ? 200 : 60, wide ? 60 : 30);
            if (wide) {
                surface = surface.overlay(Circle().fill(Color::rgb(1, 0, 0)).frame(16, 16).padding(EdgeInsets{.leading = 22}),
                                          Alignment::leading());
            }
            return surface.frame(240, 100);
        },
        {.draggable = false, .clickThrough = true, .sizesToContent = false});
    panel.setFrame({{200, 200}, {240, 100}});
    panel.show();
    const auto shows = [&](QPoint at) {
        return screenArea(QRect(panel.view().geometry().topLeft() + at, QSize(1, 1))).pixel(0, 0) & 0xFFFFFFu;
    };
    // The small capsule spans 90 to 150 across, the wide one 20 to 220 with
    // its mark at 42 to 58.
    const QPoint centre(120, 50), mark(50, 50);
    const QRgb surface = qRgb(51, 77, 128) & 0xFFFFFFu, red = 0xFF0000u, white = 0xFFFFFFu;
    ASSERT_TRUE(waitFor([&] { return near(shows(centre), surface) && near(shows(mark), white); }))
        << std::hex << shows(centre) << " " << shows(mark);

    const auto redraw = [&](bool wider) {
        wide = wider;
        panel.view().tree().setNeedsBuild();
        panel.view().updateNow();
    };
    redraw(true);
    EXPECT_TRUE(waitFor([&] { return near(shows(mark), red) && near(shows(centre), surface); }))
        << "where the grown outline has the mark it shows " << std::hex << shows(mark);
    redraw(false);
    EXPECT_TRUE(waitFor([&] { return near(shows(mark), white) && near(shows(centre), surface); }))
        << "the shrunk outline shows " << std::hex << shows(mark);

    // Given while hidden, as the dictation pill is given its phase before it
    // is shown again: shown, it has the outline of what it draws now.
    panel.hide();
    redraw(true);
    panel.show();
    EXPECT_TRUE(waitFor([&] { return near(shows(mark), red) && near(shows(centre), surface); }))
        << "shown again, where the outline has the mark it shows " << std::hex << shows(mark);
}

TEST_F(FloatingPanelOnX11Child, DraggingItsBackgroundMovesIt) {
    FloatingPanel panel(windows, [] { return Capsule().fill(Color::rgb(0.1, 0.1, 0.1)).frame(240, 44); });
    int ended = 0;
    Connection connection = panel.dragEnded.connect([&] { ++ended; });
    panel.show();
    panel.setOrigin({300, 300});
    ASSERT_TRUE(waitFor([&] { return panel.view().geometry().topLeft() == QPoint(300, 300); }));
    auto other = activeOtherWindow({100, 100, 300, 200});

    const QPoint start = panel.view().geometry().center();
    xdotool(at(start) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")} + at(start + QPoint(20, 10)) +
            at(start + QPoint(60, 40)) + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return ended == 1; })) << "the drag did not end";
    EXPECT_TRUE(waitFor([&] { return panel.view().geometry().topLeft() == QPoint(360, 340); }))
        << panel.view().geometry().x() << ", " << panel.view().geometry().y();
    EXPECT_EQ(activeWindow(), id(*other));
}

TEST_F(FloatingPanelOnX11Child, TheTrayIconOpensThePanelNearIt) {
    MenuBarExtra extra(windows, [] { return Text("Записати зустріч").frame({.width = 300, .height = 120}); },
                       "Панель Tovira");
    ASSERT_TRUE(waitFor([&] { return extra.hasTray(); })) << "no system tray";
    extra.setSymbol("mic.fill", "Tovira");
    extra.setInserted(true);
    // Embedded, the icon stands in the tray, at the screen's top right.
    ASSERT_TRUE(waitFor([&] { return extra.trayIcon().geometry().left() > 640; }))
        << "the icon did not get into the tray: " << extra.trayIcon().geometry().x() << ", "
        << extra.trayIcon().geometry().y();
    // With a tray the application menu needs no entry for the panel.
    EXPECT_TRUE(windows.applicationMenuItems().empty());

    // On a busy machine the tray may still be placing the icon when it first
    // says where it is: the click is given again, where the icon is by
    // then, until the panel opens (a click while it is open would close it).
    QRect icon;
    bool opened = false;
    for (int attempt = 0; attempt < 8 && !opened; ++attempt) {
        icon = extra.trayIcon().geometry();
        xdotool(at(icon.center()) + QStringList{QStringLiteral("click"), QStringLiteral("1")});
        opened = waitUntil([&] { return extra.isPanelShown(); }, 8000);
    }
    ASSERT_TRUE(opened) << "a click on the icon did not open the panel";
    const QRect panel = extra.panel().geometry();
    EXPECT_EQ(panel.width(), 300);
    // The tray is at the top: the panel opens just under the icon.
    EXPECT_GE(panel.top(), icon.bottom());
    EXPECT_LE(panel.top(), icon.bottom() + 40);
    EXPECT_LE(std::abs(panel.center().x() - icon.center().x()), 150 + 10);

    // Turning to another window closes it, as a menu would close.
    auto other = activeOtherWindow({100, 200, 300, 200});
    EXPECT_TRUE(waitFor([&] { return !extra.isPanelShown(); })) << "the panel stayed open";
}

}  // namespace
}  // namespace tovira::qt::testing
