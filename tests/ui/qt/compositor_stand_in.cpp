#include "compositor_stand_in.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <sstream>

#include "qt_fixture.h"

namespace tovira::qt::testing {
namespace {

xcb_connection_t* xcb(void* connection) { return static_cast<xcb_connection_t*>(connection); }

std::string hex(QRgb pixel) {
    std::ostringstream text;
    text << std::hex << (pixel & 0xFFFFFFu);
    return text.str();
}

// The window manager, the server and the compositor's watchers answer in
// their own time.
constexpr int budget = 60'000;

}  // namespace

CompositorStandIn::CompositorStandIn() : connection_(xcb_connect(nullptr, nullptr)) {
    xcb_connection_t* c = xcb(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    xcb_flush(c);
}

// Its connection closing gives the selection up, as a compositor's exit does.
CompositorStandIn::~CompositorStandIn() { xcb_disconnect(xcb(connection_)); }

QImage screenArea(const QRect& area) {
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

std::unique_ptr<QWidget> windowBeneath(const QRect& geometry, QColor colour) {
    // Without a frame, where the window manager puts it is where it was asked.
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    window->setWindowTitle(QStringLiteral("Вікно під панеллю"));
    window->setGeometry(geometry);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->show();
    return window;
}

void expectOutlineThatFollowsTheCompositor(FloatingPanel& panel, const OutlineProbe& probe) {
    const QRect frame = panel.view().geometry();
    const QPoint outside = frame.topLeft() + probe.outside;
    const QPoint inside = frame.topLeft() + probe.inside;
    const auto pixel = [](QPoint at) { return screenArea(QRect(at, QSize(1, 1))).pixel(0, 0) & 0xFFFFFFu; };
    // Opaque: exactly the surface's colour, not that colour darkened by its
    // own translucency, which is what the X server shows of a clear window.
    const auto outlined = [&] {
        return near(pixel(outside), probe.beneath & 0xFFFFFFu, 3) && near(pixel(inside), probe.surface & 0xFFFFFFu, probe.tolerance);
    };
    const auto seen = [&] { return "outside " + hex(pixel(outside)) + ", inside " + hex(pixel(inside)); };

    ASSERT_FALSE(panel.isComposited()) << "the window manager composites nothing";
    EXPECT_TRUE(waitUntil(outlined, budget)) << seen();
    EXPECT_FALSE(panel.view().mask().isEmpty());
    const QImage shot = screenArea(frame.adjusted(-24, -24, 24, 24));
    if (!probe.shot.empty()) {
        std::filesystem::create_directories(probe.shot.parent_path());
        EXPECT_TRUE(shot.save(QString::fromStdString(probe.shot.string())));
    }

    {
        // A compositor shows the translucency itself: the whole window
        // again, which this stand-in leaves to the X server to show as it
        // is, its clear corner black.
        const CompositorStandIn compositor;
        EXPECT_TRUE(waitUntil([&] { return panel.isComposited() && panel.view().mask().isEmpty(); }, budget))
            << "the new owner of the selection went unnoticed";
        EXPECT_TRUE(waitUntil([&] { return near(pixel(outside), 0, 3); }, budget)) << seen();
    }
    EXPECT_TRUE(waitUntil([&] { return !panel.isComposited(); }, budget)) << "the compositor's going went unnoticed";
    EXPECT_TRUE(waitUntil(outlined, budget)) << seen();
}

}  // namespace tovira::qt::testing
