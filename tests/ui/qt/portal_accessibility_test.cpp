#include <QApplication>
#include <QImage>
#include <QPalette>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qt_fixture.h"
#include "stand_in_portal.h"
#include "support/temp_dir.h"
#include "ui/qt/appearance.h"
#include "ui/qt/kde_animation_factor.h"
#include "ui/qt/portal_accessibility.h"
#include "ui/qt/window_host.h"

namespace tovira::qt::testing {
namespace {

// Three groups, then their keys. Reduced motion and contrast belong to the first group and carry a
// uint; enable-animations belongs to the second and high-contrast to the third, both as booleans.
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAccessibility = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString reducedMotion = QStringLiteral("reduced-motion");
const QString contrast = QStringLiteral("contrast");
const QString enableAnimations = QStringLiteral("enable-animations");
const QString highContrast = QStringLiteral("high-contrast");

// Keeps the value unsigned inside the variant. A bare literal 1 would be stored as an int, which
// is another type on D-Bus.
QVariant number(uint value) { return QVariant::fromValue(value); }

// Writes kdeglobals as KDE does: a new file put in place of the old one.
void writeKdeglobals(const std::filesystem::path& folder, const std::string& text) {
    // Writing under another name in the same folder and renaming means a reader finds the old file
    // or the whole new one, never half of it. It also means that the path leads to a different
    // file afterwards, which a watcher has to cope with.
    const auto partial = folder / "kdeglobals.new";
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the rename.
    std::ofstream(partial) << text;
    std::filesystem::rename(partial, folder / "kdeglobals");
}

// Puts another group ahead of [KDE], so that the reader has to get past it. The value goes in as
// given: "0" makes the line AnimationDurationFactor=0.
std::string kdeFactor(const std::string& value) { return "[General]\nfont=Noto Sans\n\n[KDE]\nAnimationDurationFactor=" + value + "\n"; }

TEST(KdeAnimationFactorTest, ReadsTheFactorOfTheKdeGroupOnly) {
    struct Case {
        const char* text;
        std::optional<double> factor;
    };
    // Spaces and carriage returns around key and value do not count, nor does a [$i] mark on the
    // key, and the last of repeated keys wins: 0.5 followed by 2 gives 2. A nested group, a
    // comment, a word, a negative number and a key ahead of any group all give no factor.
    const Case cases[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", 0},
        {"[KDE]\r\nAnimationDurationFactor = 0.25\r\n", 0.25},
        {"[KDE]\nAnimationDurationFactor[$i]=0\n", 0},
        {"[KDE]\nAnimationDurationFactor=0.5\nAnimationDurationFactor=2\n", 2},
        {"[General]\nAnimationDurationFactor=0\n", std::nullopt},
        {"[KDE][Inner]\nAnimationDurationFactor=0\n", std::nullopt},
        {"[KDE]\n# AnimationDurationFactor=0\nSingleClick=false\n", std::nullopt},
        {"[KDE]\nAnimationDurationFactor=fast\n", std::nullopt},
        {"[KDE]\nAnimationDurationFactor=-1\n", std::nullopt},
        {"AnimationDurationFactor=0\n", std::nullopt},
    };
    // An empty optional differs from 0 here, so "no factor" and "no animation" cannot be confused.
    // The numbers in the table are exact in binary, which makes plain equality enough.
    for (const Case& c : cases) EXPECT_EQ(kdeAnimationFactor(c.text), c.factor) << c.text;
}

class PortalAccessibilityTest : public QtTest {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so the bodies can rely on a live
        // bus.
        if (!portal->isRunning()) GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }

    // Optional so that a test can throw the whole portal away and start another; in_place makes
    // the first one along with the fixture.
    std::optional<StandInPortal> portal{std::in_place};
    tovira::testing::TempDir kde;
};

TEST_F(PortalAccessibilityTest, EachDesktopsSettingIsReadAtStartThePortalsFirst) {
    struct Setting {
        QString group;
        QString key;
        QVariant value;
    };
    struct Case {
        const char* what;
        std::vector<Setting> portal;
        // Empty means that there is no kdeglobals at all, which is not the same as a file with
        // some factor.
        std::optional<std::string> kdeFactor;
        AccessibilitySettings settings;
        int version = 2;
    };
    // The portal's own keys come first, then GNOME's, then KDE's, and a source that says "no"
    // still ends the search: reduced-motion 0 leaves motion on although GNOME's enable-animations
    // is false. That key runs the other way round, false meaning reduced motion. Of KDE's factors,
    // 0 reduces motion and 0.5 does not. A uint where a boolean belongs is passed over, not read
    // as false.
    const Case cases[] = {
        {"nothing said", {}, std::nullopt, {}},
        {"the portal reduces motion", {{appearance, reducedMotion, number(1)}}, std::nullopt, {.reduceMotion = true}},
        {"the portal's word over GNOME's",
         {{appearance, reducedMotion, number(0)}, {gnomeInterface, enableAnimations, false}}, std::nullopt, {}},
        {"GNOME without animations", {{gnomeInterface, enableAnimations, false}}, std::nullopt, {.reduceMotion = true}},
        {"GNOME's word over KDE's", {{gnomeInterface, enableAnimations, true}}, "0", {}},
        {"an older portal's GNOME setting", {{gnomeInterface, enableAnimations, false}}, std::nullopt,
         {.reduceMotion = true}, 1},
        {"KDE without animations", {}, "0", {.reduceMotion = true}},
        {"KDE at half speed", {}, "0.5", {}},
        {"the portal's high contrast", {{appearance, contrast, number(1)}}, std::nullopt, {.increaseContrast = true}},
        {"GNOME's high contrast", {{gnomeAccessibility, highContrast, true}}, std::nullopt, {.increaseContrast = true}},
        {"the portal's contrast over GNOME's",
         {{appearance, contrast, number(0)}, {gnomeAccessibility, highContrast, true}}, std::nullopt, {}},
        {"a setting of the wrong type", {{gnomeInterface, enableAnimations, number(0)}}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        portal.reset();
        // A new portal for each case, as values stored for the previous one would otherwise still
        // be there to answer.
        portal.emplace();
        // SetUp vouched for the first portal alone; this one has a bus of its own to start.
        ASSERT_TRUE(portal->isRunning());
        portal->setVersion(c.version);
        for (const Setting& s : c.portal) portal->store(s.group, s.key, s.value);
        // The folder is shared by all the cases, so an earlier case's file has to go. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(kde.path() / "kdeglobals");
        if (c.kdeFactor) writeKdeglobals(kde.path(), kdeFactor(*c.kdeFactor));
        // Built after the values are in place, because no event loop runs before the check: what
        // is compared is the reading made at the start.
        SettingsPortal settings(portal->client());
        PortalAccessibility accessibility(settings, {kde.path()});
        // Compares the settings as a whole, so a contrast case also fails if it reduces motion.
        EXPECT_EQ(accessibility.settings(), c.settings) << c.what;
    }
}

TEST_F(PortalAccessibilityTest, FollowsThePortalsChanges) {
    SettingsPortal settings(portal->client());
    PortalAccessibility accessibility(settings, {kde.path()});
    int changes = 0;
    Connection counting = accessibility.changed.connect([&] { ++changes; });
    portal->set(appearance, reducedMotion, number(1));
    // Waits for the first change before sending the second, so that the two are counted apart.
    EXPECT_TRUE(waitUntil([&] { return accessibility.settings().reduceMotion; }, 5000));
    portal->set(appearance, contrast, number(1));
    EXPECT_TRUE(waitUntil([&] { return accessibility.settings().increaseContrast; }, 5000));
    EXPECT_EQ(changes, 2);
    // Another setting, or the same value again, changes nothing.
    portal->set(appearance, QStringLiteral("color-scheme"), number(1));
    portal->set(appearance, reducedMotion, number(1));
    portal->set(appearance, reducedMotion, number(0));
    // The change to 0 is sent last, so once it shows, the two signals before it have been handled
    // as well. It alone takes the count from 2 to 3.
    EXPECT_TRUE(waitUntil([&] { return !accessibility.settings().reduceMotion; }, 5000));
    EXPECT_EQ(changes, 3);
}

TEST_F(PortalAccessibilityTest, FollowsKdeglobalsAsKdeReplacesIt) {
    const tovira::testing::TempDir system;
    writeKdeglobals(system.path(), kdeFactor("0"));
    SettingsPortal settings(portal->client());
    // The order of the folders is their rank: the user's file, where there is one, outweighs the
    // system's.
    PortalAccessibility accessibility(settings, {kde.path(), system.path()});
    EXPECT_TRUE(accessibility.settings().reduceMotion) << "the system's file, the user having none";
    // The user's folder is empty until now, so the file's first appearance has to be noticed, not
    // just a change to a known file.
    writeKdeglobals(kde.path(), kdeFactor("1"));
    EXPECT_TRUE(waitUntil([&] { return !accessibility.settings().reduceMotion; }, 5000)) << "the user's file, new";
    writeKdeglobals(kde.path(), kdeFactor("0"));
    EXPECT_TRUE(waitUntil([&] { return accessibility.settings().reduceMotion; }, 5000)) << "the user's file, replaced";
    // A second replacement shows that watching goes on after the first. The factor 1.5 is not 0,
    // so motion returns.
    writeKdeglobals(kde.path(), kdeFactor("1.5"));
    EXPECT_TRUE(waitUntil([&] { return !accessibility.settings().reduceMotion; }, 5000)) << "replaced again";
}

// A window of the host: a line in the standard colour and a settings section
// with its hairlines and its footer in the secondary colour.
struct Sample {
    kit::View body() const {
        using namespace kit;
        // Draws three texts in this order: the two rows, then the footer. The test below relies on
        // them as indexes 0, 1 and 2.
        return Form({Section({Text("Запускати разом із системою"), Text("Показувати значок на панелі")}, std::nullopt,
                             View(Text("Tovira запускається сама, коли ви входите.")))})
            .frame(420, 200);
    }
};

// Collects the colours in drawing order and passes over other commands, such as those for lines
// and fills.
std::vector<kit::Rgba> textColours(const kit::DrawingList& list) {
    std::vector<kit::Rgba> colours;
    for (const auto& command : list.commands) {
        if (const auto* text = std::get_if<kit::draw::Text>(&command)) colours.push_back(text->color);
    }
    return colours;
}

TEST_F(PortalAccessibilityTest, HighContrastReachesTheAppearanceAndEveryWindow) {
    SettingsPortal settings(portal->client());
    PortalAccessibility accessibility(settings, {kde.path()});
    Appearance look(nullptr, &accessibility);
    WindowHost windows(host, look);
    windows.addScene({.id = "settings", .title = "Налаштування", .content = [] { return kit::View(Sample{}); },
                      .sizesToContent = true});
    windows.openWindow("settings");
    ViewWidget& view = windows.window("settings")->view();
    view.updateNow();
    const std::vector<kit::Rgba> standard = textColours(view.tree().draw());
    const QColor placeholder = QApplication::palette().color(QPalette::PlaceholderText);
    ASSERT_EQ(standard.size(), 3u);
    // The standard label colour lets some background through; that is what gives the later check
    // for an alpha of exactly 1 its meaning.
    EXPECT_LT(standard[0].alpha, 1);
    const QImage before = view.grab().toImage();

    portal->set(appearance, contrast, number(1));
    ASSERT_TRUE(waitUntil([&] { return look.contrast() == kit::ColorSchemeContrast::increased; }, 5000));
    // Checked before updateNow(), so the new contrast must already be in the view's environment
    // when the appearance reports it.
    EXPECT_EQ(view.environment().colorSchemeContrast, kit::ColorSchemeContrast::increased);
    view.updateNow();
    // The list is drawn anew after the update; the earlier one is a copy of colours and stays as
    // the baseline.
    const std::vector<kit::Rgba> increased = textColours(view.tree().draw());
    ASSERT_EQ(increased.size(), 3u);
    EXPECT_EQ(increased[0], kit::Color::primaryLabel().resolved(kit::ColorScheme::light, kit::ColorSchemeContrast::increased));
    EXPECT_EQ(increased[0].alpha, 1);
    EXPECT_GT(increased[2].alpha, standard[2].alpha) << "the footer";
    const kit::Rgba secondary =
        kit::Color::secondaryLabel().resolved(kit::ColorScheme::light, kit::ColorSchemeContrast::increased);
    // This palette belongs to the whole application, so the change reaches native widgets that
    // never see the kit environment.
    EXPECT_EQ(QApplication::palette().color(QPalette::PlaceholderText),
              QColor::fromRgbF(float(secondary.red), float(secondary.green), float(secondary.blue), float(secondary.alpha)))
        << "the native widgets' secondary text";
    const QImage after = view.grab().toImage();
    EXPECT_NE(before, after);
    // On Linux this link leads to the running executable, so the pictures land beside the test
    // binary whatever the working directory is.
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path() / "screenshots" / "contrast";
    std::filesystem::create_directories(folder);
    before.save(QString::fromStdString((folder / "settings-standard.png").string()));
    after.save(QString::fromStdString((folder / "settings-increased.png").string()));

    portal->set(appearance, contrast, number(0));
    ASSERT_TRUE(waitUntil([&] { return look.contrast() == kit::ColorSchemeContrast::standard; }, 5000));
    view.updateNow();
    // Going back must restore the very colours and placeholder taken at the start, which shows
    // that the increased values do not stick.
    EXPECT_EQ(textColours(view.tree().draw()), standard);
    EXPECT_EQ(QApplication::palette().color(QPalette::PlaceholderText), placeholder);
}

}  // namespace
}  // namespace tovira::qt::testing
