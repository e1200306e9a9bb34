/*
 * Checks the panel's window flags, geometry and click-through by reading them back from Qt. Each
 * test passes a closure that returns the content, shows the panel and then looks at the panel, its
 * widget or the native window behind it. Size checks that depend on the content run the event loop
 * first.
 */
#include <QApplication>
#include <QWindow>

#include "qt_fixture.h"
#include "ui/qt/floating_panel.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

class FloatingPanelTest : public QtTest {
protected:
    Appearance appearance;
    WindowHost windows{host, appearance};
    // Read by the content closure each time it runs, so a test can change it between builds.
    double width = 240;
};

TEST_F(FloatingPanelTest, FloatsWithoutTakingTheFocus) {
    FloatingPanel panel(windows, [] { return Rectangle().frame(240, 44); });
    QWidget& window = panel.view();
    const Qt::WindowFlags flags = window.windowFlags();
    for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window.focusPolicy(), Qt::NoFocus);
    // Whether the window manager keeps it above and unfocused is the X11
    // test's to see; offscreen, every shown window counts as active.
    panel.show();
    EXPECT_TRUE(panel.isVisible());
    panel.hide();
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(FloatingPanelTest, TakesItsContentsSizeAndKeepsItsPlace) {
    FloatingPanel panel(windows, [this] { return Rectangle().frame(width, 44); });
    panel.show();
    panel.setOrigin({300, 40});
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.frame(), (Rect{{300, 40}, {240, 44}}));
    width = 320;
    // The new width counts only once the closure runs again, so a build is requested; the frame
    // goes from 240 to 320 wide while the origin stays {300, 40}.
    panel.view().tree().setNeedsBuild();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.frame(), (Rect{{300, 40}, {320, 44}}));
    panel.setFrame({{10, 20}, {100, 30}});
    // No events are processed in between, so setFrame has to show in frame() at once.
    EXPECT_EQ(panel.frame(), (Rect{{10, 20}, {100, 30}}));
}

TEST_F(FloatingPanelTest, ClicksPassThroughWhenAskedWithoutHidingIt) {
    FloatingPanel panel(windows, [] { return Rectangle().frame(240, 44); }, {.clickThrough = true});
    panel.show();
    ASSERT_NE(panel.view().windowHandle(), nullptr);
    EXPECT_TRUE(panel.view().windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    panel.setClickThrough(false);
    EXPECT_FALSE(panel.view().windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    // QWidget::setWindowFlags hides a shown widget, so the switch must not leave the panel hidden.
    EXPECT_TRUE(panel.isVisible());
}

}  // namespace
}  // namespace tovira::qt::testing
