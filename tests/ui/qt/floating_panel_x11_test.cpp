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

#include "qt_fixture.h"
#include "support/private_desktop.h"
#include "ui/qt/floating_panel.h"
#include "ui/qt/menu_bar_extra.h"
#include "ui/qt/x11_connection.h"

#include <QScreen>
#include <xcb/xcb.h>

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
    EXPECT_TRUE(child.passed(4)) << child.output;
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

// A program that takes the compositor's selection, as a compositing
// manager starting does, and gives it up when it goes.
class CompositorStandIn {
public:
    CompositorStandIn() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(connection_, window_, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        xcb_flush(connection_);
    }
    ~CompositorStandIn() { xcb_disconnect(connection_); }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

TEST_F(FloatingPanelOnX11Child, WithoutACompositorItIsCutToItsOutlineAndFollowsOneComingAndGoing) {
    // A light window beneath, so that a black corner would show.
    QWidget beneath;
    beneath.setWindowTitle(QStringLiteral("Фон"));
    beneath.setGeometry(100, 100, 500, 300);
    QPalette light = beneath.palette();
    light.setColor(QPalette::Window, Qt::white);
    beneath.setPalette(light);
    beneath.setAutoFillBackground(true);
    beneath.show();
    ASSERT_TRUE(waitFor([&] { return beneath.isVisible(); }));

    const Color surface = Color::rgb(0.2, 0.3, 0.5, 0.9);
    FloatingPanel panel(
        windows, [surface] { return RoundedRectangle(20).fill(surface).frame(200, 60).padding(20); },
        {.draggable = false, .clickThrough = true, .sizesToContent = false});
    panel.setFrame({{200, 200}, {240, 100}});
    panel.show();
    const auto shot = [&](QPoint at) {
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0);
    };
    const QPoint corner(200 + 3, 200 + 3);
    const QPoint middle(200 + 120, 200 + 50);
    const auto isWhite = [](QRgb p) { return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240; };
    const auto isSurface = [](QRgb p) {
        return std::abs(qRed(p) - 51) < 6 && std::abs(qGreen(p) - 77) < 6 && std::abs(qBlue(p) - 128) < 6;
    };

    ASSERT_FALSE(panel.isComposited()) << "openbox composites nothing";
    EXPECT_TRUE(waitFor([&] { return isWhite(shot(corner)) && isSurface(shot(middle)); }))
        << "corner " << std::hex << shot(corner) << ", middle " << shot(middle);
    EXPECT_FALSE(panel.view().mask().isEmpty());

    {
        // A compositor shows the translucency itself: the whole window again.
        const CompositorStandIn compositor;
        EXPECT_TRUE(waitFor([&] {
            QCoreApplication::processEvents();
            return panel.isComposited();
        })) << "the new owner of the selection went unnoticed";
        EXPECT_TRUE(panel.view().mask().isEmpty());
    }
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !panel.isComposited();
    })) << "the compositor's going went unnoticed";
    EXPECT_TRUE(waitFor([&] { return isWhite(shot(corner)) && isSurface(shot(middle)); }));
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
