/*
 * Checks which icon theme is chosen and which file it gives for an icon name. The fixture builds a
 * user's theme, a system theme it inherits, and hicolor both in the system folder and in Flatpak's
 * exports. One test looks up icons at size 32 through all of these; the other rewrites the
 * settings files and the desktop name and compares the resulting chain of themes. Both files and
 * variables must be in place before an IconTheme is made.
 */
#include "platform/linux/desktop/icon_theme.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Used for both hicolor folders, so both describe the same directories although each holds a
// different icon.
const char* hicolorIndex =
    "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\n\n"
    "[48x48/apps]\nSize=48\nType=Threshold\n\n[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n";

// Folders laid out as a user's desktop has them: a theme the user chose in
// the user's icons folder that inherits a system theme, hicolor in the
// system folder, and Flatpak's exports.
class IconThemeTest : public ::testing::Test {
protected:
    IconThemeTest() {
        dir.write("home/.config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Papirus\n");
        dir.write("home/.local/share/icons/Papirus/index.theme",
                  "[Icon Theme]\nName=Papirus\nInherits=breeze\nDirectories=32x32/apps,64x64/apps\n\n"
                  "[32x32/apps]\nSize=32\nType=Fixed\n\n[64x64/apps]\nSize=64\nType=Fixed\n");
        // The same icon is in two sizes, the larger one listed last in the index and written
        // first, so neither fact alone decides the result.
        dir.write("home/.local/share/icons/Papirus/64x64/apps/org.gnome.gedit.svg", "<svg/>");
        dir.write("home/.local/share/icons/Papirus/32x32/apps/org.gnome.gedit.svg", "<svg/>");
        dir.write("home/.local/share/icons/Papirus/64x64/apps/firefox.png", "png");
        dir.write("system/icons/breeze/index.theme",
                  "[Icon Theme]\nName=Breeze\nDirectories=apps/48\n\n[apps/48]\nSize=48\nType=Scalable\nMinSize=16\nMaxSize=256\n");
        dir.write("system/icons/breeze/apps/48/kate.svg", "<svg/>");
        dir.write("system/icons/hicolor/index.theme", hicolorIndex);
        dir.write("system/icons/hicolor/48x48/apps/org.telegram.desktop.png", "png");
        dir.write("home/.local/share/flatpak/exports/share/icons/hicolor/index.theme", hicolorIndex);
        dir.write("home/.local/share/flatpak/exports/share/icons/hicolor/scalable/apps/com.slack.Slack.svg", "<svg/>");
        // XDG_DATA_HOME and the configuration folder's variable are left unset, so the lookup has
        // to use the defaults below HOME, .local/share and .config.
        variables = {{"HOME", (dir / "home").string()}, {"XDG_DATA_DIRS", (dir / "system").string()}};
    }

    IconTheme theme() {
        return IconTheme([this](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        });
    }

    testing::TempDir dir;
    std::map<std::string, std::string> variables;
};

TEST_F(IconThemeTest, FindsTheIconInTheDesktopsThemeWhatItInheritsHicolorAndFlatpaksExports) {
    const IconTheme icons = theme();
    // Papirus comes from the settings and breeze from its Inherits line. Hicolor ends the chain
    // although neither of them names it.
    EXPECT_EQ(icons.themes(), (std::vector<std::string>{"Papirus", "breeze", "hicolor"}));
    const struct {
        std::string name;
        std::optional<fs::path> file;
    } cases[] = {
        // The size asked for wins over a larger one.
        {"org.gnome.gedit", dir / "home/.local/share/icons/Papirus/32x32/apps/org.gnome.gedit.svg"},
        // Only a larger one: the nearest.
        {"firefox", dir / "home/.local/share/icons/Papirus/64x64/apps/firefox.png"},
        {"kate", dir / "system/icons/breeze/apps/48/kate.svg"},
        {"org.telegram.desktop", dir / "system/icons/hicolor/48x48/apps/org.telegram.desktop.png"},
        {"com.slack.Slack", dir / "home/.local/share/flatpak/exports/share/icons/hicolor/scalable/apps/com.slack.Slack.svg"},
        {"no-such-application-icon", std::nullopt},
        {(dir / "system/icons/breeze/apps/48/kate.svg").string(), dir / "system/icons/breeze/apps/48/kate.svg"},
        {(dir / "gone.png").string(), std::nullopt},
        {"", std::nullopt},
    };
    // At size 32, kate's directory is listed as 48 but scales from 16 to 256, so it fits.
    // Telegram's 48 does not fit and is taken as the nearest. An absolute path is returned as it
    // is if the file exists, and gives nothing if not.
    for (const auto& c : cases) EXPECT_EQ(icons.find(c.name, 32), c.file) << c.name;
}

TEST_F(IconThemeTest, TheDesktopsThemeComesFromItsSettings) {
    // An absent gtk or kde value means that the settings file does not exist, not that it is
    // empty.
    const struct {
        std::optional<std::string> gtk;
        std::optional<std::string> kde;
        std::string desktop;
        std::vector<std::string> themes;
    } cases[] = {
        {"[Settings]\ngtk-icon-theme-name=Papirus\n", std::nullopt, "", {"Papirus", "breeze", "hicolor"}},
        {std::nullopt, "[Icons]\nTheme=breeze\n", "KDE", {"breeze", "hicolor"}},
        {std::nullopt, std::nullopt, "KDE", {"breeze", "hicolor"}},
        // A theme that is not installed: only hicolor.
        {std::nullopt, std::nullopt, "ubuntu:GNOME", {"hicolor"}},
        {std::nullopt, std::nullopt, "", {"hicolor"}},
    };
    for (const auto& c : cases) {
        // The constructor wrote GTK settings and the previous case may have left either file, so
        // both go first. Removing a file that is not there is no error.
        fs::remove(dir / "home/.config/gtk-3.0/settings.ini");
        fs::remove(dir / "home/.config/kdeglobals");
        if (c.gtk) dir.write("home/.config/gtk-3.0/settings.ini", *c.gtk);
        if (c.kde) dir.write("home/.config/kdeglobals", *c.kde);
        // Set before theme() is called on the next line, which makes a fresh IconTheme for each
        // case.
        variables["XDG_CURRENT_DESKTOP"] = c.desktop;
        EXPECT_EQ(theme().themes(), c.themes) << c.desktop;
    }
}

}  // namespace
}  // namespace tovira
