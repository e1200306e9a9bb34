/*
 * Checks how a light or dark look is picked from the desktop's preference and a forced choice, and
 * how a change of it reaches windows already open. ScriptedDesktop stands for the desktop: a test
 * sets its value, the signal fires, and the Appearance built on it works out the look again. The
 * first tests watch the Appearance alone, by its result and its two signals. The fixture joins one
 * to a WindowHost and reads pixels back from what the windows draw.
 */
#include <QApplication>
#include <QPalette>

#include "qt_fixture.h"
#include "ui/qt/appearance.h"
#include "ui/qt/floating_panel.h"
#include "ui/qt/window_host.h"

namespace tovira::qt::testing {
namespace {

using kit::ColorScheme;

class ScriptedDesktop final : public DesktopColorScheme {
public:
    std::optional<ColorScheme> preference() const override { return value; }
    void set(std::optional<ColorScheme> v) {
        // The signal carries no value, so a listener has to ask preference(); storing first lets
        // it find the new answer there.
        value = v;
        changed.emit();
    }
    std::optional<ColorScheme> value;
};

TEST(AppearanceTest, AutoFollowsTheDesktopAndLightOrDarkForceIt) {
    struct Case {
        std::optional<ColorScheme> desktop;
        std::optional<ColorScheme> forced;
        ColorScheme effective;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, ColorScheme::light},       {ColorScheme::dark, std::nullopt, ColorScheme::dark},
        {ColorScheme::light, std::nullopt, ColorScheme::light}, {ColorScheme::dark, ColorScheme::light, ColorScheme::light},
        {std::nullopt, ColorScheme::dark, ColorScheme::dark},   {ColorScheme::light, ColorScheme::dark, ColorScheme::dark},
    };
    for (const Case& c : cases) {
        ScriptedDesktop desktop;
        // Set without the signal: no Appearance exists yet to hear it, so this tests what is read
        // at the start.
        desktop.value = c.desktop;
        Appearance appearance(&desktop);
        appearance.setForced(c.forced);
        EXPECT_EQ(appearance.effective(), c.effective);
    }
    // Having no desktop to ask counts as having no preference, which gives light.
    EXPECT_EQ(Appearance(nullptr).effective(), ColorScheme::light);
}

TEST(AppearanceTest, ChangesAreToldOnlyWhenTheLookChanges) {
    ScriptedDesktop desktop;
    Appearance appearance(&desktop);
    int changes = 0, desktopChanges = 0;
    Connection a = appearance.changed.connect([&] { ++changes; });
    Connection b = appearance.desktopChanged.connect([&] { ++desktopChanges; });
    desktop.set(ColorScheme::light);  // the same look as no preference
    EXPECT_EQ(changes, 0);
    desktop.set(ColorScheme::dark);
    EXPECT_EQ(changes, 1);
    // The desktop is already dark, so forcing dark alters nothing that can be seen and the count
    // stays at 1.
    appearance.setForced(ColorScheme::dark);
    EXPECT_EQ(changes, 1);
    // Forced, the application keeps its look; the desktop's still moves.
    desktop.set(ColorScheme::light);
    EXPECT_EQ(changes, 1);
    // Three values were set but two are counted: going from no preference to light left the
    // desktop's look as it was.
    EXPECT_EQ(desktopChanges, 2);
    // Letting go of the forced dark uncovers the light set meanwhile, so the look moves now,
    // without a new signal from the desktop.
    appearance.setForced(std::nullopt);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(appearance.effective(), ColorScheme::light);
}

TEST(AppearanceTest, PortalValuesNameALookOrNone) {
    EXPECT_EQ(colorSchemeFromPortal(0), std::nullopt);
    EXPECT_EQ(colorSchemeFromPortal(1), ColorScheme::dark);
    EXPECT_EQ(colorSchemeFromPortal(2), ColorScheme::light);
    EXPECT_EQ(colorSchemeFromPortal(7), std::nullopt);
}

class AppearanceWindowsTest : public QtTest {
protected:
    // The order matters: each member is built from the one before it, and destruction in reverse
    // lets the windows go before the appearance, and that before the desktop it points to.
    ScriptedDesktop desktop;
    Appearance appearance{&desktop};
    WindowHost windows{host, appearance};

    // Red in the light look and blue in the dark, so one pixel tells which look a window was drawn
    // in.
    static kit::View swatch() {
        return kit::Rectangle().fill(kit::Color::dynamic(kit::Color::rgb(1, 0, 0), kit::Color::rgb(0, 0, 1))).frame(80, 60);
    }
    static QRgb centre(QWidget& widget) {
        // Serves events still queued, such as those from showing the window, before its picture is
        // taken.
        QCoreApplication::processEvents();
        return widget.grab().toImage().pixel(widget.width() / 2, widget.height() / 2);
    }
};

TEST_F(AppearanceWindowsTest, SwitchingTheAppearanceRepaintsEveryWindowAtOnce) {
    windows.addScene({.id = "main", .title = "Tovira", .content = swatch, .defaultSize = kit::Size{200, 150}});
    windows.addScene({.id = "onboarding", .title = "Знайомство з Tovira", .content = swatch, .sizesToContent = true,
                      .hidesTitleBar = true});
    windows.openWindow("main");
    windows.openWindow("onboarding");
    FloatingPanel follows(windows, swatch);
    FloatingPanel alwaysDark(windows, swatch, {.colorScheme = ColorScheme::dark});
    follows.show();
    alwaysDark.show();
    const QRgb red = qRgba(255, 0, 0, 255), blue = qRgba(0, 0, 255, 255);
    EXPECT_EQ(centre(windows.window("main")->view()), red);
    EXPECT_EQ(centre(windows.window("onboarding")->view()), red);
    EXPECT_EQ(centre(follows.view()), red);
    EXPECT_EQ(centre(alwaysDark.view()), blue);
    // Kept from before the switch, because the application's palette is compared with it once the
    // desktop is dark.
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);

    desktop.set(ColorScheme::dark);
    EXPECT_EQ(centre(windows.window("main")->view()), blue);
    EXPECT_EQ(centre(windows.window("onboarding")->view()), blue);
    EXPECT_EQ(centre(follows.view()), blue);
    EXPECT_EQ(centre(alwaysDark.view()), blue);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), lightWindow.lightness());

    // Forcing light against a dark desktop turns the main window back, while the panel given its
    // own scheme stays blue.
    appearance.setForced(ColorScheme::light);
    EXPECT_EQ(centre(windows.window("main")->view()), red);
    EXPECT_EQ(centre(alwaysDark.view()), blue);
}

}  // namespace
}  // namespace tovira::qt::testing
