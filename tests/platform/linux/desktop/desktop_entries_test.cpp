/*
 * Checks how desktop entries are collected, read and turned into applications. The fixture lays
 * out data folders in a temporary folder and supplies the environment that names them, so
 * DesktopEntries reads only what a test wrote. The later tests put a LinuxWorkspace on top of the
 * entries, with a function that gives each program its identifier, and follow an application from
 * identifier to location, then to its name and icon.
 */
#include "platform/linux/desktop/desktop_entries.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/linux/desktop/linux_workspace.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

class DesktopEntriesTest : public ::testing::Test {
protected:
    // Looks the variable up at each call and holds a pointer to the fixture, so whatever keeps
    // this function must not outlive the test.
    Environment environment() {
        return [this](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
    }
    std::vector<std::string> ids(const DesktopEntries& entries) const {
        std::vector<std::string> found;
        for (const DesktopEntry& entry : entries.entries()) found.push_back(entry.id);
        return found;
    }
    // The extra lines follow directly, so they belong to the same group unless they open a new
    // one.
    static std::string entry(const std::string& name, const std::string& more = "") {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + more;
    }

    testing::TempDir dir;
    // The search order is home, local, system. The empty item between the two colons and the
    // relative one stand for items that must add nothing.
    std::map<std::string, std::string> variables{
        {"XDG_DATA_HOME", (dir / "home").string()},
        {"XDG_DATA_DIRS", (dir / "local").string() + "::relative/share:" + (dir / "system").string()},
    };
};

TEST_F(DesktopEntriesTest, AnEarlierFolderHidesTheSameIdInALaterOne) {
    dir.write("home/applications/zoom.desktop", entry("Zoom (own)"));
    // A hidden entry still claims its id: "gone" is missing from the result although the system
    // folder has a visible one.
    dir.write("home/applications/gone.desktop", entry("Gone", "Hidden=true\n"));
    dir.write("system/applications/zoom.desktop", entry("Zoom"));
    dir.write("system/applications/gone.desktop", entry("Gone"));
    // A subfolder becomes part of the id, joined by a dash: kde4/kate.desktop gives "kde4-kate".
    dir.write("system/applications/kde4/kate.desktop", entry("Kate"));
    dir.write("system/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\n");
    dir.write("system/applications/notes.txt", entry("Not an entry"));
    dir.write("system/applications/broken.desktop", "Name=No group\n");
    dir.write("relative/share/applications/relative.desktop", entry("Relative"));

    const DesktopEntries entries(environment());
    // Of the files above, zoom from home and kate from system remain. The link, the text file, the
    // file without a group and the relative folder give nothing.
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"zoom", "kde4-kate"}));
    EXPECT_EQ(entries.entries().front().value("Name"), "Zoom (own)");

    // A new entry is seen at the next look.
    dir.write("local/applications/new.desktop", entry("New"));
    // "new" lands in the middle because its folder, local, is searched after home and before
    // system. The same object is asked again, so it must not keep its first list.
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"zoom", "new", "kde4-kate"}));
}

TEST_F(DesktopEntriesTest, ValuesAreLocalizedAndUnescapedAndTheProgramIsFoundInExec) {
    // After C++ unescaping the file holds a\sb\\c, which the entry format reads as "a b\c".
    dir.write("home/applications/a.desktop",
              entry("Meet", "Name[uk]=Зустрічі\nName[uk_UA]=Зустрічі (Україна)\nComment=a\\sb\\\\c\n"
                            "Exec=env A=1 -u B \"/opt/My Apps/meet\" --flag %U\n"));
    const DesktopEntry found = DesktopEntries(environment()).entries().front();
    // The encoding is dropped before matching, so uk_UA.UTF-8 finds Name[uk_UA]. uk_RU has no name
    // of its own and falls back to Name[uk]; en_US falls back to the plain Name.
    EXPECT_EQ(found.localized("Name", "uk_UA.UTF-8"), "Зустрічі (Україна)");
    EXPECT_EQ(found.localized("Name", "uk_RU"), "Зустрічі");
    EXPECT_EQ(found.localized("Name", "en_US"), "Meet");
    EXPECT_EQ(found.value("Comment"), "a b\\c");
    // The assignment A=1 and the option -u with its argument B belong to env and are passed over.
    // The quotes keep the space within the path.
    EXPECT_EQ(found.program(), std::filesystem::path("/opt/My Apps/meet"));
}

TEST_F(DesktopEntriesTest, TheWorkspaceFindsInstalledApplicationsByTheirIdentifier) {
    dir.write("system/applications/org.telegram.desktop.desktop",
              entry("Telegram Desktop", "Name[uk]=Телеграм\nIcon=telegram\nExec=telegram-desktop -- %u\n"));
    // An empty Name and no Icon, to reach the fallbacks: the id as the name and the generic icon.
    dir.write("system/applications/plain.desktop", entry("", "Exec=plain\n"));
    const DesktopEntries entries(environment());
    const X11Display none(std::nullopt);
    const ProcProcessInfo processes;
    // Known by the program it runs, as a running process of it would be.
    const LinuxWorkspace workspace(
        none, processes, entries,
        [](const LinuxWorkspace::Program& program) {
            // The identifier given here is "Tg" while the lookup below asks for "tg", so the match
            // must ignore case.
            if (program.executable && program.executable->filename() == "telegram-desktop") return std::string("Tg");
            return program.desktopEntryID.value_or("");
        },
        "uk_UA");

    const std::optional<std::filesystem::path> telegram = workspace.applicationLocation("tg");
    ASSERT_TRUE(telegram);
    EXPECT_EQ(workspace.displayName(*telegram), "Телеграм");
    EXPECT_EQ(workspace.icon(*telegram), "telegram");
    const std::optional<std::filesystem::path> plain = workspace.applicationLocation("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(workspace.displayName(*plain), "plain");
    EXPECT_EQ(workspace.icon(*plain), LinuxWorkspace::genericApplicationIcon);
    EXPECT_EQ(workspace.applicationLocation("org.example.absent"), std::nullopt);
}

// With the desktop's icon theme, the journal gets the file the entry's icon
// names, not the bare name it could not draw.
TEST_F(DesktopEntriesTest, TheWorkspaceGivesTheIconThemesFileForTheEntrysIcon) {
    dir.write("system/applications/org.telegram.desktop.desktop", entry("Telegram Desktop", "Icon=telegram\n"));
    dir.write("system/applications/odd.desktop", entry("Odd", "Icon=no-such-icon\n"));
    dir.write("system/icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Threshold\n");
    dir.write("system/icons/hicolor/48x48/apps/telegram.png", "png");
    const DesktopEntries entries(environment());
    // The workspace gets a pointer to this theme, so it is declared first and outlives the
    // workspace.
    const IconTheme icons(environment());
    const X11Display none(std::nullopt);
    const ProcProcessInfo processes;
    const LinuxWorkspace workspace(
        none, processes, entries, [](const LinuxWorkspace::Program& program) { return program.desktopEntryID.value_or(""); },
        "uk_UA", 0.5, &icons);
    const std::optional<std::filesystem::path> telegram = workspace.applicationLocation("org.telegram.desktop");
    const std::optional<std::filesystem::path> odd = workspace.applicationLocation("odd");
    ASSERT_TRUE(telegram && odd);
    EXPECT_EQ(workspace.icon(*telegram), (dir / "system/icons/hicolor/48x48/apps/telegram.png").string());
    // An icon no theme has stays a name.
    EXPECT_EQ(workspace.icon(*odd), "no-such-icon");
}

}  // namespace
}  // namespace tovira
