// The dictation pill's window on a real X server with a window manager that
// composites nothing: a private Xvfb with openbox, started by the test and
// stopped by their process ids. The Qt part runs in a child process of this
// test program on that display (one process holds one Qt platform); what the
// screen shows is read off the server.

#include "ui/qt/qt_keywords.h"

#include <QColor>

#include <filesystem>

#include "support/private_desktop.h"
#include "ui/dictation/dictation_indicator.h"
#include "ui/dictation/overlay_placement.h"
#include "ui/kit/kit.h"
#include "ui/qt/appearance.h"
#include "ui/qt/compositor_stand_in.h"
#include "ui/qt/dictation_panel_window.h"
#include "ui/qt/qt_fixture.h"
#include "ui/qt/window_host.h"
#include "ui/qt/x11_connection.h"

namespace tovira {
namespace {

using qt::testing::waitUntil;

bool inChild() { return testing::PrivateDesktop::inChild(); }

TEST(DictationOverlayOnX11Test, ThePillsWindowUnderAWindowManager) {
    if (inChild()) GTEST_SKIP() << "this is the child";
    const testing::PrivateDesktop desktop;
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    const auto child = desktop.runThisProgram("DictationOverlayOnX11Child.*", 120);
    EXPECT_TRUE(child.passed(1)) << child.output;
}

class DictationOverlayOnX11Child : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inChild()) GTEST_SKIP() << "runs inside DictationOverlayOnX11Test's own X server";
        qt::testing::application();
        const auto x11 = qt::X11Connection::ofApplication();
        ASSERT_TRUE(x11) << "Qt is not on X11";
        ASSERT_TRUE(waitUntil([&] { return !x11->listProperty(x11->root(), "_NET_SUPPORTING_WM_CHECK").empty(); }, 60'000))
            << "no window manager";
    }

    ManualClock clock;
    ManualMainQueue queue{clock};
    qt::HostResources host{queue, qt::testing::symbolFolder(), Logger(nullptr, "ui")};
    qt::Appearance appearance;
    qt::WindowHost windows{host, appearance};
};

// Without a compositor the X server would show the panel's clear pixels
// black: the whole 420 by 150 window as a dark rectangle around the notice.
// Cut to the pill's outline, the window beneath shows around it.
TEST_F(DictationOverlayOnX11Child, WithoutACompositorOnlyThePillShowsAroundTheNotice) {
    const QColor desk(0xF4, 0xF1, 0xEA);
    const auto beneath = qt::testing::windowBeneath({300, 300, 700, 300}, desk);
    qt::DictationPanelWindow window(windows);
    // As the overlay hosts the pill: inset, at the bottom of the panel.
    window.setContent(kit::View(DictationIndicator{.phase = DictationPhase::notice("Нічого не почули")})
                          .padding(overlayPanelInset)
                          .frame({.width = overlayPanelSize.width,
                                  .height = overlayPanelSize.height,
                                  .alignment = kit::Alignment::bottom()}));
    window.setOrigin({400, 350});
    window.orderFront();
    // At 0.94 the pill's own translucency darkens it by less than a step:
    // what this shows is its outline.
    qt::testing::expectOutlineThatFollowsTheCompositor(
        window.panel(), {.outside = {3, 3},
                         // Below the notice, inside the pill's bottom edge.
                         .inside = {int(overlayPanelSize.width / 2), int(overlayPanelSize.height - overlayPanelInset - 3)},
                         .beneath = desk.rgb(),
                         .surface = qRgb(23, 23, 26),
                         .shot = std::filesystem::path(TOVIRA_SCREENSHOTS) / "overlay-without-compositor.png"});
}

}  // namespace
}  // namespace tovira
