/*
 * Maps an audio process to the application its call belongs to, and an application or window title
 * to a name to show. Keying first drops ignored processes, then resolves helpers through the
 * tables, the containing application or the identifier itself, and finally adopts the spelling of
 * a running application. The identifier maps and the browser set hold lower-case keys and are
 * searched with lower-cased input, while the values keep the letter case that is handed out. The
 * tables behind functions are built on first use and never changed, so the references they return
 * stay valid while the program runs.
 */
#include "calls/call_app_tables.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"

namespace tovira {
namespace {

// Lower-cased identifiers beginning with one of these are never call
// applications: system speech and accessibility services, the audio daemons
// and the recording and music tools, which run input and output together as
// their everyday work.
constexpr std::array<std::string_view, 34> ignoredBundlePrefixes = {
    "com.apple.siri",
    "com.apple.assistant",
    "com.apple.corespeech",
    "com.apple.speech",
    "com.apple.accessibility",
    "com.apple.universalaccess",
    "com.apple.cmio",
    "com.apple.coresimulator",
    "com.apple.dt.",
    "com.apple.audiomxd",
    "com.apple.mediaremoted",
    "com.apple.powerchime",
    "com.apple.controlcenter",
    "com.apple.voicememos",
    "com.apple.quicktimeplayerx",
    "com.apple.garageband",
    "com.apple.logic",
    "com.apple.mainstage",
    "com.ableton.",
    "org.audacityteam.",
    "com.obsproject.",
    "com.rogueamoeba.",
    "com.bitwig.",
    "com.cockos.reaper",
    "com.image-line.",
    // The audio workstations of Linux desktops, by the identifiers the
    // Linux layer gives them.
    "org.ardour.",
    "io.lmms.",
    "org.rncbc.",
    "com.rosegardenmusic.",
    "org.hydrogenmusic.",
    "org.mixxx.",
    "studio.kx.carla",
    "org.zrythm.",
    "com.renoise.",
};

// The conferencing daemons that carry FaceTime's audio.
const std::unordered_map<std::string, std::string>& faceTimeHelpers() {
    // The keys must be written in lower case, because the lookup uses the lower-cased identifier.
    // The values are app keys and keep their own letter case.
    static const std::unordered_map<std::string, std::string> helpers = {
        {"com.apple.avconferenced", "com.apple.FaceTime"},
        {"com.apple.telephonyutilities", "com.apple.FaceTime"},
    };
    return helpers;
}

// Several identifiers may share one name, such as the release channels of a browser. A key with an
// upper-case letter would never be found, since displayNameForBundle lower-cases what it looks up.
const std::unordered_map<std::string, std::string>& appDisplayNames() {
    static const std::unordered_map<std::string, std::string> names = {
        {"us.zoom.xos", "Zoom"},
        {"com.microsoft.teams2", "Microsoft Teams"},
        {"com.microsoft.teams", "Microsoft Teams"},
        {"com.apple.facetime", "FaceTime"},
        {"com.tinyspeck.slackmacgap", "Slack"},
        {"ru.keepcoder.telegram", "Telegram"},
        {"org.telegram.desktop", "Telegram"},
        {"com.viber.osx", "Viber"},
        {"net.whatsapp.whatsapp", "WhatsApp"},
        {"desktop.whatsapp", "WhatsApp"},
        {"org.whispersystems.signal-desktop", "Signal"},
        {"com.hnc.discord", "Discord"},
        {"cisco-systems.spark", "Webex"},
        {"com.webex.meetingmanager", "Webex"},
        {"com.skype.skype", "Skype"},
        {"com.google.chrome", "Google Chrome"},
        {"com.google.chrome.beta", "Google Chrome"},
        {"com.google.chrome.dev", "Google Chrome"},
        {"com.google.chrome.canary", "Google Chrome"},
        {"com.apple.safari", "Safari"},
        {"com.apple.safaritechnologypreview", "Safari"},
        {"company.thebrowser.browser", "Arc"},
        {"company.thebrowser.dia", "Dia"},
        {"com.microsoft.edgemac", "Microsoft Edge"},
        {"com.microsoft.edgemac.beta", "Microsoft Edge"},
        {"com.microsoft.edgemac.dev", "Microsoft Edge"},
        {"org.mozilla.firefox", "Firefox"},
        {"org.mozilla.firefoxdeveloperedition", "Firefox"},
        {"org.mozilla.nightly", "Firefox"},
        {"com.brave.browser", "Brave"},
        {"com.operasoftware.opera", "Opera"},
        {"com.vivaldi.vivaldi", "Vivaldi"},
        {"com.kagi.kagimacos", "Orion"},
        {"com.apple.webkit", "WebKit"},
        // Chromium, the browser most Linux distributions ship, under its
        // Flatpak id.
        {"org.chromium.chromium", "Chromium"},
    };
    return names;
}

// Each channel is listed by its full identifier because the lookup is exact, not by prefix.
// "com.apple.webkit" is the lower-cased form of webKitFallbackKey, so a call pooled under that
// fallback still has its window titles read as a browser's.
const std::unordered_set<std::string>& browserBundleIDs() {
    static const std::unordered_set<std::string> browsers = {
        "com.google.chrome",
        "com.google.chrome.beta",
        "com.google.chrome.dev",
        "com.google.chrome.canary",
        "com.apple.safari",
        "com.apple.safaritechnologypreview",
        "company.thebrowser.browser",
        "company.thebrowser.dia",
        "com.microsoft.edgemac",
        "com.microsoft.edgemac.beta",
        "com.microsoft.edgemac.dev",
        "org.mozilla.firefox",
        "org.mozilla.firefoxdeveloperedition",
        "org.mozilla.nightly",
        "com.brave.browser",
        "com.operasoftware.opera",
        "com.vivaldi.vivaldi",
        "com.kagi.kagimacos",
        "com.apple.webkit",
        "org.chromium.chromium",
    };
    return browsers;
}

// A meeting site and how a window title shows it: the title contains one of
// `contains`, begins with one of `beginsWith` or is one of `equals`.
struct MeetingSiteRule {
    // The views, here and in the lists, don't own their text; the rules point them at string
    // literals and a constant, which outlive the table.
    std::string_view service;
    std::vector<std::string_view> contains{};
    std::vector<std::string_view> beginsWith{};
    std::vector<std::string_view> equals{};

    // One hit in any list is enough, and an empty list matches nothing, so a rule needs to fill
    // only the lists it uses. The comparison is byte by byte and case-sensitive.
    bool matches(std::string_view title) const {
        const auto contained = [&](std::string_view part) { return title.find(part) != std::string_view::npos; };
        const auto begun = [&](std::string_view part) { return title.starts_with(part); };
        const auto equal = [&](std::string_view whole) { return title == whole; };
        return std::ranges::any_of(contains, contained) || std::ranges::any_of(beginsWith, begun) ||
               std::ranges::any_of(equals, equal);
    }
};

// The order is a priority: serviceForTitles returns the first rule that matches any title. Moving
// a rule changes the answer when the windows show several sites.
const std::vector<MeetingSiteRule>& meetingSiteRules() {
    static const std::vector<MeetingSiteRule> rules = {
        // A Meet tab is titled "Meet – abc-defg-hij" (an en dash) or just
        // "Meet"; "Meeting" alone is not Meet.
        {"Google Meet",
         {"Google Meet", googleMeetHost},
         {"Meet \u2013 ", "Meet - ", "Meet: "},
         {"Meet"}},
        {"Microsoft Teams", {"Microsoft Teams"}},
        {"Zoom", {"Zoom Meeting", "Zoom Workplace", "Zoom Webinar"}, {"Zoom"}},
        {"Jitsi Meet", {"Jitsi"}},
        {"Whereby", {"Whereby"}},
        {"Webex", {"Webex"}},
        {"BigBlueButton", {"BigBlueButton"}},
        {"Discord", {"Discord"}},
        {"Slack", {"Slack"}},
        {"Telegram", {"Telegram"}},
        {"WhatsApp", {"WhatsApp"}},
        {"Messenger", {"Messenger"}},
        {"Skype", {"Skype"}},
    };
    return rules;
}

std::string lowercased(std::string_view text) { return Text::lowercased(text); }

// Expects an identifier that is already lower-cased. A prefix ending in a dot covers only what
// lies below it, as "com.ableton." covers "com.ableton.live"; one without a dot also covers longer
// last parts, as "com.apple.logic" covers "com.apple.logic10".
bool isIgnored(std::string_view lowerBundleID) {
    return std::ranges::any_of(ignoredBundlePrefixes,
                               [&](std::string_view prefix) { return lowerBundleID.starts_with(prefix); });
}

// Bytes outside A to Z pass through unchanged, including the bytes of multi-byte UTF-8 characters.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The identifier up to ".helper" in any letter case ("com.tinyspeck.slackmacgap.helper"
// pools with Slack). The suffix is ASCII, and UTF-8 never hides an ASCII byte
// inside another character, so a byte-wise search ignoring ASCII case finds it.
std::string beforeHelperSuffix(const std::string& bundleID) {
    constexpr std::string_view suffix = ".helper";
    // Only the identifier's side is lowered, so the suffix itself must stay in lower case. The
    // first occurrence cuts: "com.hnc.Discord.helper.Renderer" becomes "com.hnc.Discord". Without
    // an occurrence the search returns the end, and the whole identifier is kept.
    const auto found = std::ranges::search(bundleID, suffix, [](char a, char b) { return asciiLower(a) == b; });
    return std::string(bundleID.begin(), found.begin());
}

}  // namespace

// The order is the order of claim: firstRunning takes the earliest owner that runs, so Safari goes
// before the others when several are open.
const std::vector<std::string>& webKitOwners() {
    static const std::vector<std::string> owners = {
        "com.apple.Safari",
        "com.apple.SafariTechnologyPreview",
        "com.kagi.kagimacOS",
    };
    return owners;
}

const std::vector<std::string>& firefoxOwners() {
    static const std::vector<std::string> owners = {
        "org.mozilla.firefox",
        "org.mozilla.firefoxdeveloperedition",
        "org.mozilla.nightly",
    };
    return owners;
}

// The direct comparison spares the two lower-cased copies when the spellings already agree.
bool equalIgnoringCase(std::string_view a, std::string_view b) { return a == b || lowercased(a) == lowercased(b); }

// The candidates form the outer loop so that their order decides, not the order of the running
// applications. With Orion listed before Safari in `running`, webKitOwners still yields Safari.
std::optional<std::string> firstRunning(const std::vector<std::string>& candidates,
                                        const std::vector<std::string>& running) {
    for (const std::string& candidate : candidates) {
        for (const std::string& app : running) {
            if (equalIgnoringCase(candidate, app)) return candidate;
        }
    }
    return std::nullopt;
}

// The cases run from the most specific to the most general. Shared service processes are settled
// by the tables before the containing application is consulted, and cutting off the helper suffix
// is the last resort.
std::optional<std::string> appKeyForProcess(const CallDetector::Process& process,
                                            const std::vector<std::string>& running) {
    if (process.bundleID.empty()) return std::nullopt;
    const std::string lower = lowercased(process.bundleID);
    // Tested on the process's own identifier first, so that an ignored process is dropped even
    // when an ordinary application contains it.
    if (isIgnored(lower)) return std::nullopt;

    std::string key;
    if (const auto helper = faceTimeHelpers().find(lower); helper != faceTimeHelpers().end()) {
        key = helper->second;
    } else if (lower.starts_with("com.apple.webkit.")) {
        // "com.apple.WebKit.GPU" becomes "com.apple.Safari" while Safari runs, and
        // "com.apple.WebKit" when none of the owners does.
        key = firstRunning(webKitOwners(), running).value_or(std::string(webKitFallbackKey));
    } else if (lower == "org.mozilla.plugincontainer") {
        key = firstRunning(firefoxOwners(), running).value_or(std::string(firefoxFallbackKey));
    } else if (process.appBundleID && !process.appBundleID->empty()) {
        key = *process.appBundleID;
    } else {
        key = beforeHelperSuffix(process.bundleID);
    }
    // An identifier that is all suffix (".Helper") names no application.
    if (key.empty()) return std::nullopt;
    // A helper of an ignored application stays ignored.
    if (isIgnored(lowercased(key))) return std::nullopt;

    // The detector compares keys exactly, so two spellings of one application would split its
    // input and output over two tracks. Taking the running application's spelling brings them
    // together: "com.hnc.discord" becomes "com.hnc.Discord" if that is how it is listed.
    const auto runningApp = std::ranges::find_if(running, [&](const std::string& app) { return equalIgnoringCase(app, key); });
    if (runningApp != running.end()) return *runningApp;
    return key;
}

// An unknown identifier yields none, which leaves the choice of another name to the caller.
std::optional<std::string> displayNameForBundle(std::string_view bundleID) {
    const auto found = appDisplayNames().find(lowercased(bundleID));
    if (found == appDisplayNames().end()) return std::nullopt;
    return found->second;
}

bool isBrowserBundle(std::string_view appKey) { return browserBundleIDs().contains(lowercased(appKey)); }

// With the titles "Slack" and "Zoom Meeting" the answer is Zoom, because its rule is tried on both
// titles before the Slack rule is reached. No titles, or none that match, yield none.
std::optional<std::string> serviceForTitles(const std::vector<std::string>& titles) {
    for (const MeetingSiteRule& rule : meetingSiteRules()) {
        if (std::ranges::any_of(titles, [&](const std::string& title) { return rule.matches(title); })) {
            return std::string(rule.service);
        }
    }
    return std::nullopt;
}

}  // namespace tovira
