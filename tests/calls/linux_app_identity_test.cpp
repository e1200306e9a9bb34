/*
 * Checks how a Linux program, known by its executable, desktop entry and Flatpak id, becomes the
 * identifier that the call tables use, and how a file path leads to the same identifiers.
 * linuxAppIdentity falls back to whatever name the program gave, while containingLinuxApp gives
 * nothing for a path it can't place. The middle test passes the identities on to appKeyForProcess
 * and displayNameForBundle, so a change to the Linux table has to agree with the call tables too.
 */
#include "calls/linux_app_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calls/call_app_tables.h"

namespace tovira {
namespace {

TEST(LinuxAppIdentityTest, MapsLinuxBuildsToTheCallTablesIdentifiers) {
    struct Case {
        const char* name;
        // Filled by position: executable, desktop entry, Flatpak id. A nullopt holds the place of
        // a missing desktop entry when a Flatpak id follows.
        LinuxProgram program;
        std::string identity;
    };
    // The rows fix which name wins. The executable chrome alone gives com.google.chrome, but with
    // the entry google-chrome-beta it gives com.google.chrome.beta, and with the Flatpak id
    // com.google.ChromeDev it gives com.google.chrome.dev. Programs outside the table keep the
    // name they came with, unchanged, in the same order of preference.
    const std::vector<Case> cases = {
        {"Zoom's executable", {"zoom"}, "us.zoom.xos"},
        {"Zoom as a Flatpak", {"zoom", "us.zoom.Zoom", "us.zoom.Zoom"}, "us.zoom.xos"},
        {"Chrome's executable", {"chrome"}, "com.google.chrome"},
        {"Chrome beta by its desktop entry", {"chrome", "google-chrome-beta"}, "com.google.chrome.beta"},
        {"Chromium in a Flatpak runs an executable named chrome", {"chrome", std::nullopt, "org.chromium.Chromium"},
         "org.chromium.Chromium"},
        {"Chromium on Debian", {"chromium", "chromium"}, "org.chromium.Chromium"},
        {"Debian's Firefox", {"firefox-esr", "firefox-esr"}, "org.mozilla.firefox"},
        {"Telegram's executable", {"telegram-desktop"}, "org.telegram.desktop"},
        {"Telegram by its desktop entry", {"Telegram", "org.telegram.desktop"}, "org.telegram.desktop"},
        {"Slack as a Flatpak", {"slack", std::nullopt, "com.slack.Slack"}, "com.tinyspeck.slackmacgap"},
        {"Discord's executable in capitals", {"Discord"}, "com.hnc.Discord"},
        {"Teams for Linux", {"teams-for-linux"}, "com.microsoft.teams2"},
        {"Skype", {"skypeforlinux"}, "com.skype.skype"},
        {"Webex's host process", {"CiscoCollabHost", "webex"}, "Cisco-Systems.Spark"},
        {"Signal as a Flatpak", {"signal-desktop", std::nullopt, "org.signal.Signal"},
         "org.whispersystems.signal-desktop"},
        {"Edge", {"msedge", "microsoft-edge"}, "com.microsoft.edgemac"},
        {"Brave", {"brave", "brave-browser"}, "com.brave.browser"},
        {"Vivaldi", {"vivaldi-bin", "vivaldi-stable"}, "com.vivaldi.vivaldi"},
        {"Opera", {"opera", "opera"}, "com.operasoftware.opera"},
        {"OBS", {"obs", "com.obsproject.Studio"}, "com.obsproject.Studio"},
        {"the Flatpak id wins over the executable", {"chrome", std::nullopt, "com.google.ChromeDev"},
         "com.google.chrome.dev"},
        {"an unknown program by its desktop entry", {"jami", "net.jami.Jami"}, "net.jami.Jami"},
        {"an unknown program by its Flatpak id", {"jami", std::nullopt, "net.jami.Jami"}, "net.jami.Jami"},
        {"an unknown program by its executable", {"mumble"}, "mumble"},
        {"an empty desktop entry counts as none", {"mumble", ""}, "mumble"},
        {"nothing known", {""}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(linuxAppIdentity(c.program), c.identity) << c.name;
}

// Every identifier the table gives must be one the call tables know, or a
// call in that program would go unnamed or a tool would count as a call.
TEST(LinuxAppIdentityTest, EveryKnownIdentityIsNamedOrIgnored) {
    // Each name is passed as the executable, even those that are also desktop entries, such as
    // google-chrome-beta. The list is kept by hand, so a program added to the table is checked
    // here only once its name is added too.
    const std::vector<std::string> programs = {
        "zoom", "teams", "teams-for-linux", "slack", "telegram-desktop", "viber", "signal-desktop", "discord",
        "webex", "skypeforlinux", "chrome", "google-chrome-beta", "google-chrome-unstable", "google-chrome-canary",
        "chromium", "msedge", "microsoft-edge-beta", "microsoft-edge-dev", "firefox", "firefox-developer-edition",
        "firefox-nightly", "brave", "vivaldi", "opera", "obs", "audacity", "reaper", "bitwig-studio",
        "chrome-beta", "chrome-unstable", "discord-canary", "DiscordCanary", "ardour8", "lmms", "qtractor",
        "rosegarden", "hydrogen", "mixxx", "carla", "zrythm", "renoise",
    };
    for (const std::string& executable : programs) {
        const std::string identity = linuxAppIdentity({executable});
        // An unknown executable comes back as itself, as mumble does above, so an unchanged name
        // means the lookup missed. The assertion ends the whole test at the first miss, and the
        // names after it are not tried.
        ASSERT_NE(identity, executable) << executable << " is not in the table";
        // The process both records and plays, so that a missing key below can't be put down to a
        // process without sound in one direction.
        const CallDetector::Process process{.pid = 1, .bundleID = identity, .input = true, .output = true};
        const bool ignored = !appKeyForProcess(process, {}).has_value();
        // Passes when exactly one of the two holds: the identity has a display name, or its
        // process gets no key. An identity with both, or with neither, fails.
        EXPECT_NE(displayNameForBundle(identity).has_value(), ignored) << executable << " → " << identity;
    }
}

TEST(LinuxAppIdentityTest, AHelperBelongsToItsInstallFolderElseTheExecutableNamesIt) {
    // Paths with the identity expected of them. /usr/lib/slack/chrome-sandbox belongs to Slack by
    // its folder, although its file name speaks of chrome. In /usr/bin/telegram-desktop the folder
    // names no program, so the executable decides. An unknown executable gives nullopt here, not
    // its own name.
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"/opt/zoom/ZoomWebviewHost", "us.zoom.xos"},
        {"/opt/google/chrome/chrome_crashpad_handler", "com.google.chrome"},
        {"/opt/google/chrome-beta/chrome", "com.google.chrome.beta"},
        {"/opt/google/chrome-unstable/chrome", "com.google.chrome.dev"},
        {"/usr/share/discord-canary/DiscordCanary", "com.hnc.Discord"},
        {"/usr/lib/firefox-esr/firefox-esr", "org.mozilla.firefox"},
        {"/usr/lib/slack/chrome-sandbox", "com.tinyspeck.slackmacgap"},
        {"/usr/bin/telegram-desktop", "org.telegram.desktop"},
        {"/app/extra/Zoom/zoom", "us.zoom.xos"},
        {"/var/lib/flatpak/app/com.slack.Slack/x86_64/stable/active/files/extra/slack", "com.tinyspeck.slackmacgap"},
        {"/snap/slack/100/usr/lib/slack/slack", "com.tinyspeck.slackmacgap"},
        // Folders of other names on the way say nothing.
        {"/home/zoom/.local/bin/spotify", std::nullopt},
        {"/home/dev/slack/build/src/tovira", std::nullopt},
        {"/usr/bin/mystery-player", std::nullopt},
        {"", std::nullopt},
    };
    // The comparison is between optionals, so an empty string in place of nullopt would fail.
    for (const auto& [path, app] : cases) EXPECT_EQ(containingLinuxApp(path), app) << path;
}

}  // namespace
}  // namespace tovira
