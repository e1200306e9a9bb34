/*
 * Checks the desktop's permission answers and how the sound settings program is chosen and
 * started. Capture is allowed from the start, so a request answers without asking anyone. For the
 * settings, the tests install small shell scripts in temporary folders and pass those folders as
 * PATH, together with a desktop name. One test only compares the chosen command; another starts it
 * and reads the file the script leaves behind.
 */
#include "platform/linux/desktop/desktop_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

class DesktopPermissionsTest : public ::testing::Test {
protected:
    // A program of that name in the folder "bin", which writes its arguments
    // to "opened" in the temporary folder.
    fs::path install(const std::string& name) {
        const fs::path opened = dir / "opened";
        // The script writes to "opened.part" and then renames it, so a test that waits for
        // "opened" never reads a half-written file. $0 is written first, which shows the path the
        // program was started by.
        const fs::path program = dir.write("bin/" + name, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" +
                                                                     opened.string() + ".part' && mv '" +
                                                                     opened.string() + ".part' '" + opened.string() +
                                                                     "'\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }

    DesktopPermissions permissions(std::string path, std::string desktop) {
        return DesktopPermissions(
            [path, desktop](const std::string& name) -> std::optional<std::string> {
                if (name == "PATH") return path;
                // An empty desktop name is reported as an unset variable, not as an empty one.
                if (name == "XDG_CURRENT_DESKTOP" && !desktop.empty()) return desktop;
                return std::nullopt;
            },
            Logger(log, "recording"));
    }

    testing::TempDir dir;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
};

TEST_F(DesktopPermissionsTest, BothPermissionsAreAllowedAndARequestIsAnsweredAtOnce) {
    DesktopPermissions system = permissions("", "");
    EXPECT_EQ(system.microphoneAuthorization(), Permissions::CaptureAuthorization::authorized);
    // Zero is the answer for allowed here, in line with the authorized state above.
    EXPECT_EQ(system.audioCapturePreflight(), 0);
    std::optional<bool> granted;
    EXPECT_TRUE(system.requestAudioCapture([&](bool answer) { granted = answer; }));
    EXPECT_EQ(granted, true);
}

TEST_F(DesktopPermissionsTest, TheDesktopsOwnSoundSettingsComeFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> installed;
        std::string desktop;
        std::optional<std::vector<std::string>> command;  // the program's name, then its arguments
    };
    // The desktop's own program wins over pavucontrol, and a list such as "ubuntu:GNOME" is
    // searched for a known name. Another desktop's program is not borrowed: XFCE passes over
    // gnome-control-center, and with no desktop named cinnamon-settings is passed over too.
    const std::vector<Case> cases{
        {"GNOME", {"gnome-control-center", "pavucontrol"}, "GNOME", {{"gnome-control-center", "sound"}}},
        {"one of several desktops", {"gnome-control-center"}, "ubuntu:GNOME", {{"gnome-control-center", "sound"}}},
        {"the older KDE", {"systemsettings5", "pavucontrol"}, "KDE", {{"systemsettings5", "kcm_pulseaudio"}}},
        {"a desktop without its own", {"gnome-control-center", "pavucontrol"}, "XFCE", {{"pavucontrol"}}},
        {"no desktop named", {"cinnamon-settings", "pavucontrol-qt"}, "", {{"pavucontrol-qt"}}},
        {"nothing installed", {}, "GNOME", std::nullopt},
    };
    for (const Case& test : cases) {
        testing::TempDir folder;
        for (const std::string& program : test.installed) {
            folder.write("bin/" + program, "#!/bin/sh\n");
            ::chmod((folder / ("bin/" + program)).c_str(), 0755);
        }
        // The missing first folder shows that the search goes on to the next one.
        const DesktopPermissions system = permissions("/nonexistent:" + (folder / "bin").string(), test.desktop);
        std::optional<std::vector<std::string>> expected = test.command;
        // The table holds bare names, but the command starts with the full path found in PATH, so
        // "pavucontrol" becomes the temporary folder's bin/pavucontrol.
        if (expected) expected->front() = (folder / "bin" / expected->front()).string();
        EXPECT_EQ(system.soundSettingsCommand(), expected) << test.name;
    }
}

TEST_F(DesktopPermissionsTest, EitherPrivacyPaneStartsTheSoundSettings) {
    const fs::path program = install("pavucontrol");
    DesktopPermissions system = permissions((dir / "bin").string(), "");
    // Neither an unrelated pane nor a web address may start the program.
    system.openSettingsPane("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    system.openSettingsPane("https://example.com/");
    EXPECT_FALSE(fs::exists(dir / "opened"));

    for (const char* pane : {DesktopPermissions::microphonePaneURL, DesktopPermissions::audioCapturePaneURL}) {
        // The file from the previous pane must go first, or the wait below would end at once on
        // old output.
        fs::remove(dir / "opened");
        system.openSettingsPane(pane);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The program runs on its own after the call returns, so its output is awaited, for five
        // seconds at most.
        while (!fs::exists(dir / "opened") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A single line means the program got no arguments beyond its own path.
        EXPECT_EQ(testing::TempDir::read(dir / "opened"), program.string() + "\n") << pane;
    }
    EXPECT_TRUE(log->records().empty());
}

TEST_F(DesktopPermissionsTest, WithoutSoundSettingsNothingOpensAndThatIsLogged) {
    // Nothing was installed, so there is no bin folder at all, and naming GNOME does not help.
    DesktopPermissions system = permissions((dir / "bin").string(), "GNOME");
    system.openSettingsPane(DesktopPermissions::microphonePaneURL);
    EXPECT_TRUE(log->contains("No sound settings program"));
}

}  // namespace
}  // namespace tovira
