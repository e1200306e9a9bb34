/*
 * Finds the identifier under which the call tables know a Linux program, from its path, desktop
 * entry or Flatpak id. runningLinuxAppIdentity first lets containingLinuxApp judge the path, since
 * the folder often says more than the file name, and then falls back to linuxAppIdentity, which
 * tries the names one by one. Each lookup ends in knownLinuxApp and its table, which is built once
 * and not changed afterwards. A program the table doesn't know keeps one of its own names as its
 * identity.
 */
#include "calls/linux_app_identity.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace tovira {
namespace {

// The names a Linux build of a program goes by (its executables, desktop
// entries and Flatpak id, lower-cased) and the identifier the call tables use
// for it. The identifiers are spelled as the settings list of call
// applications and the browser owner lists spell them, since a switched-off
// application is matched by exact key.
const std::unordered_map<std::string, std::string>& knownPrograms() {
    // Built on the first lookup; the language makes other threads wait until it is complete.
    static const std::unordered_map<std::string, std::string> programs = [] {
        struct Program {
            std::string_view identifier;
            // A capital letter here would make a name impossible to find, because knownLinuxApp
            // lower-cases what it is asked for and then compares exactly.
            std::initializer_list<std::string_view> names;
        };
        const std::initializer_list<Program> table = {
            // Call applications.
            {"us.zoom.xos", {"zoom", "us.zoom.zoom"}},
            {"com.microsoft.teams", {"teams"}},
            {"com.microsoft.teams2", {"teams-for-linux", "com.github.ismaelmartinez.teams_for_linux"}},
            {"com.tinyspeck.slackmacgap", {"slack", "com.slack.slack"}},
            {"org.telegram.desktop", {"telegram-desktop", "telegram", "org.telegram.desktop"}},
            {"com.viber.osx", {"viber", "com.viber.viber"}},
            {"org.whispersystems.signal-desktop", {"signal-desktop", "org.signal.signal"}},
            {"com.hnc.Discord",
             {"discord", "com.discordapp.discord", "discord-canary", "discordcanary", "com.discordapp.discordcanary"}},
            {"Cisco-Systems.Spark", {"webex", "ciscocollabhost"}},
            {"com.skype.skype", {"skypeforlinux", "com.skype.client"}},
            // Browsers.
            {"com.google.chrome", {"chrome", "google-chrome", "google-chrome-stable", "com.google.chrome"}},
            {"com.google.chrome.beta", {"google-chrome-beta", "chrome-beta"}},
            {"com.google.chrome.dev", {"google-chrome-unstable", "chrome-unstable", "com.google.chromedev"}},
            {"com.google.chrome.canary", {"google-chrome-canary"}},
            {"org.chromium.Chromium", {"chromium", "chromium-browser", "org.chromium.chromium"}},
            {"com.microsoft.edgemac", {"msedge", "microsoft-edge", "microsoft-edge-stable", "com.microsoft.edge"}},
            {"com.microsoft.edgemac.beta", {"microsoft-edge-beta"}},
            {"com.microsoft.edgemac.dev", {"microsoft-edge-dev"}},
            {"org.mozilla.firefox", {"firefox", "firefox-esr", "firefox-bin", "org.mozilla.firefox"}},
            {"org.mozilla.firefoxdeveloperedition", {"firefox-developer-edition"}},
            {"org.mozilla.nightly", {"firefox-nightly"}},
            {"com.brave.browser", {"brave", "brave-browser", "brave-browser-stable", "com.brave.browser"}},
            {"com.vivaldi.vivaldi", {"vivaldi", "vivaldi-bin", "vivaldi-stable", "com.vivaldi.vivaldi"}},
            {"com.operasoftware.opera", {"opera", "com.opera.opera"}},
            // Recording and music tools, which run input and output together
            // without holding a call; their identifiers are ignored.
            {"com.obsproject.Studio", {"obs", "com.obsproject.studio"}},
            {"org.audacityteam.Audacity", {"audacity", "org.audacityteam.audacity"}},
            {"com.cockos.reaper", {"reaper"}},
            {"com.bitwig.BitwigStudio", {"bitwig-studio", "com.bitwig.bitwigstudio"}},
            {"org.ardour.Ardour", {"ardour", "ardour6", "ardour7", "ardour8", "org.ardour.ardour"}},
            {"io.lmms.LMMS", {"lmms", "io.lmms.lmms"}},
            {"org.rncbc.qtractor", {"qtractor"}},
            {"com.rosegardenmusic.rosegarden", {"rosegarden"}},
            {"org.hydrogenmusic.Hydrogen", {"hydrogen", "org.hydrogenmusic.hydrogen"}},
            {"org.mixxx.Mixxx", {"mixxx", "org.mixxx.mixxx"}},
            {"studio.kx.carla", {"carla"}},
            {"org.zrythm.Zrythm", {"zrythm", "org.zrythm.zrythm"}},
            {"com.renoise.Renoise", {"renoise", "com.renoise.renoise"}},
        };
        std::unordered_map<std::string, std::string> byName;
        for (const Program& program : table) {
            // Gives one entry per name: "slack" and "com.slack.slack" both lead to
            // com.tinyspeck.slackmacgap. emplace keeps an entry that is already there, so a name
            // put in two rows would stay with the earlier one.
            for (const std::string_view name : program.names) byName.emplace(name, program.identifier);
        }
        return byName;
    }();
    return programs;
}

std::optional<std::string> known(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    return knownLinuxApp(*name);
}

}  // namespace

// Matches the whole name in any case: "Discord" gives com.hnc.Discord, while "discord-helper"
// gives nothing. The identifier comes back exactly as the table spells it.
std::optional<std::string> knownLinuxApp(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const auto found = knownPrograms().find(Text::lowercased(name));
    if (found == knownPrograms().end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> containingLinuxApp(const std::filesystem::path& executable) {
    std::vector<std::string> pieces;
    // Without its root, /opt/zoom/zoom becomes "opt", "zoom", "zoom", the form the root lists
    // below are written in.
    for (const std::filesystem::path& piece : executable.relative_path()) pieces.push_back(piece.string());
    if (pieces.empty()) return std::nullopt;
    if (executable.is_absolute()) {
        // The folders programs are installed in; a program's own folder is
        // the first or (under a vendor's folder, as /opt/google/chrome) the
        // second below one. A folder elsewhere (a home folder, a build
        // tree) says nothing of the program, whatever it is called.
        static const std::initializer_list<std::initializer_list<std::string_view>> roots = {
            {"opt"}, {"usr", "lib"}, {"usr", "lib64"}, {"usr", "libexec"}, {"usr", "share"},
            {"usr", "local", "lib"}, {"usr", "local", "share"}, {"snap"}, {"app"}, {"app", "extra"},
        };
        for (const auto& root : roots) {
            // There must be a folder between the root and the file: /opt/zoom has only two pieces
            // and is passed over. The size test comes first, as it also keeps std::equal from
            // reading past the end of the pieces.
            if (pieces.size() <= root.size() + 1 || !std::equal(root.begin(), root.end(), pieces.begin())) continue;
            // For /opt/google/chrome/chrome the index runs over 1 and 2: "google" is unknown,
            // "chrome" gives com.google.chrome. The limit of size minus one leaves the file name
            // out. When neither folder is known the next root gets its turn:
            // /app/extra/google/chrome/chrome fails under "app", which sees "extra" and "google",
            // and succeeds under "app", "extra".
            for (std::size_t index = root.size(); index < std::min(root.size() + 2, pieces.size() - 1); ++index) {
                if (std::optional<std::string> identifier = knownLinuxApp(pieces[index])) return identifier;
            }
        }
        // A Flatpak's files lie under …/flatpak/app/<its id>/.
        for (std::size_t index = 0; index + 3 < pieces.size(); ++index) {
            // In /var/lib/flatpak/app/us.zoom.Zoom/current/zoom the id is piece 4 and gives
            // us.zoom.xos. An unknown id ends the search here with nothing, without a try at the
            // file name; linuxAppIdentity makes that try later.
            if (pieces[index] == "flatpak" && pieces[index + 1] == "app") return knownLinuxApp(pieces[index + 2]);
        }
    }
    // Reached by relative paths and by programs outside a known folder, such as /usr/bin/zoom,
    // which its file name turns into us.zoom.xos.
    return knownLinuxApp(pieces.back());
}

std::string linuxAppIdentity(const LinuxProgram& program) {
    for (const std::optional<std::string>& name :
         {program.flatpakID, program.desktopEntryID, std::optional<std::string>(program.executableName)}) {
        // The first name the table knows wins, so a known Flatpak id counts before the desktop
        // entry, and that before the executable.
        if (std::optional<std::string> identifier = known(name)) return *identifier;
    }
    // For an unknown program the desktop entry goes before the Flatpak id, the reverse of the
    // order above. The name is returned in its own spelling, not lower-cased, and the executable's
    // name is the last resort even when it is empty.
    if (program.desktopEntryID && !program.desktopEntryID->empty()) return *program.desktopEntryID;
    if (program.flatpakID && !program.flatpakID->empty()) return *program.flatpakID;
    return program.executableName;
}

std::string runningLinuxAppIdentity(const std::optional<std::filesystem::path>& executable,
                                    const std::optional<std::string>& desktopEntryID,
                                    const std::optional<std::string>& flatpakID) {
    if (executable) {
        // The folder can settle what the file name can't: /usr/lib/slack/electron is known by
        // "slack", though "electron" is not in the table.
        if (auto known = containingLinuxApp(*executable)) return *known;
    }
    // Without a path the executable name is empty, which knownLinuxApp turns down, so only the
    // other two names count. If those are missing as well, the identity is an empty string.
    return linuxAppIdentity({executable ? executable->filename().string() : "", desktopEntryID, flatpakID});
}

}  // namespace tovira
