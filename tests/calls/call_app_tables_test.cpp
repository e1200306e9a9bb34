/*
 * Checks the lookups that name what is making a call: a process becomes an application key, a
 * bundle identifier a display name and a browser flag, and a list of window titles a service. The
 * functions get the running applications and titles as arguments, so each row stands alone. An
 * empty optional means that nothing fits or that the process is to be ignored. Bundle identifiers
 * match in any letter case; titles do not.
 */
#include "calls/call_app_tables.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovira {
namespace {

// The rows fix an order of precedence. The plug-in container picks its browser from the running
// applications and disregards its containing application. For an ordinary helper the containing
// application wins over the identifier, and only without one is the identifier cut at .helper. The
// ignored prefixes apply to the containing application as well.
TEST(CallAppTablesTest, AppKeyForProcess) {
    struct Case {
        const char* name;
        std::string bundleID;
        std::optional<std::string> appBundleID;
        // Serves two ends: it tells which browser owns a shared engine process, and it gives the
        // key its letter case. com.hnc.discord.helper is cut to com.hnc.discord, then takes the
        // form com.hnc.Discord from this list.
        std::vector<std::string> running;
        std::optional<std::string> key;
    };
    const std::vector<Case> cases = {
        {"a plain application", "us.zoom.xos", std::nullopt, {}, "us.zoom.xos"},
        {"no identifier, even inside a known application", "", "us.zoom.xos", {}, std::nullopt},
        {"an ignored prefix in any letter case", "COM.Apple.SiriNCService", std::nullopt, {}, std::nullopt},
        {"an ignored tool with a trailing dot in its prefix", "com.obsproject.obs-studio", std::nullopt, {},
         std::nullopt},
        {"FaceTime's conferencing daemon", "com.apple.avconferenced", std::nullopt, {}, "com.apple.FaceTime"},
        {"FaceTime's telephony helper in capitals", "COM.APPLE.TELEPHONYUTILITIES", std::nullopt, {},
         "com.apple.FaceTime"},
        {"a web-engine process with Orion running", "com.apple.WebKit.GPU", std::nullopt,
         {"com.apple.finder", "com.kagi.kagimacOS"}, "com.kagi.kagimacOS"},
        {"owner order beats running order", "COM.APPLE.WEBKIT.WebContent", std::nullopt,
         {"com.kagi.kagimacOS", "com.apple.Safari"}, "com.apple.Safari"},
        {"a web-engine process without its browser", "com.apple.WebKit.WebContent", std::nullopt,
         {"us.zoom.xos"}, "com.apple.WebKit"},
        {"the web engine itself is not one of its service processes", "com.apple.WebKit", std::nullopt, {},
         "com.apple.WebKit"},
        {"the plug-in container with Nightly running", "org.mozilla.plugincontainer", std::nullopt,
         {"org.mozilla.nightly"}, "org.mozilla.nightly"},
        {"the plug-in container without Firefox", "org.mozilla.plugincontainer", std::nullopt, {},
         "org.mozilla.firefox"},
        {"the plug-in container ignores its containing application", "org.mozilla.plugincontainer",
         "org.mozilla.firefox", {"org.mozilla.firefoxdeveloperedition"}, "org.mozilla.firefoxdeveloperedition"},
        {"a helper pools with its containing application", "com.google.Chrome.helper.renderer",
         "com.google.Chrome", {}, "com.google.Chrome"},
        {"a helper inside an ignored application", "com.example.plugin", "com.apple.garageband10", {},
         std::nullopt},
        {"an empty containing identifier counts as none", "com.example.app", "", {}, "com.example.app"},
        {"cut at .helper in any letter case", "com.tinyspeck.slackmacgap.HeLpEr.Renderer", std::nullopt, {},
         "com.tinyspeck.slackmacgap"},
        {"the cut part takes the running application's case", "com.hnc.discord.helper", std::nullopt,
         {"com.hnc.Discord"}, "com.hnc.Discord"},
        {"only the first .helper cuts", "com.example.helper.x.helper", std::nullopt, {}, "com.example"},
        {"an identifier that is all suffix names nothing", ".Helper", std::nullopt, {}, std::nullopt},
        {"the first running match gives the case", "us.zoom.xos", std::nullopt, {"US.ZOOM.XOS", "us.Zoom.xos"},
         "US.ZOOM.XOS"},
    };
    for (const Case& c : cases) {
        const CallDetector::Process process{.pid = 100, .bundleID = c.bundleID, .appBundleID = c.appBundleID,
                                            .input = true, .output = true};
        EXPECT_EQ(appKeyForProcess(process, c.running), c.key) << c.name;
    }
}

// Builds of one application may share a display name: Chrome's Canary is named Google Chrome.
// Having a name does not make a browser, as FaceTime shows.
TEST(CallAppTablesTest, NamesAndBrowsers) {
    struct Case {
        std::string bundleID;
        std::optional<std::string> name;
        bool isBrowser;
    };
    const std::vector<Case> cases = {
        {"com.apple.FaceTime", "FaceTime", false},
        {"ru.keepcoder.Telegram", "Telegram", false},
        {"COM.GOOGLE.CHROME.CANARY", "Google Chrome", true},
        {"com.apple.WebKit", "WebKit", true},
        {"com.kagi.kagimacOS", "Orion", true},
        {"org.chromium.Chromium", "Chromium", true},
        {"com.example.unknown", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayNameForBundle(c.bundleID), c.name) << c.bundleID;
        EXPECT_EQ(isBrowserBundle(c.bundleID), c.isBrowser) << c.bundleID;
    }
}

TEST(CallAppTablesTest, EveryBrowserOwnerIsANamedBrowser) {
    // The owner lists must stay in step with the names and the browser flags: an owner added
    // without either fails here. The loop goes over pointers because an initializer list cannot
    // hold references and the vectors need no copying.
    for (const std::vector<std::string>* owners : {&webKitOwners(), &firefoxOwners()}) {
        for (const std::string& owner : *owners) {
            EXPECT_TRUE(isBrowserBundle(owner)) << owner;
            EXPECT_TRUE(displayNameForBundle(owner).has_value()) << owner;
        }
    }
    // With no owner running, the fallback key becomes the application key, so it must count as a
    // browser too.
    EXPECT_TRUE(isBrowserBundle(webKitFallbackKey));
    EXPECT_TRUE(isBrowserBundle(firefoxFallbackKey));
}

// A rule is tried on the whole list of titles before the next one, so Zoom Meeting in second place
// beats Slack in first. Some words count only in certain places: Meet must be the whole title, or
// begin it and be followed by a colon or by a space and a dash, whereas Google Meet may stand
// anywhere. That is why neither Meeting nor Jitsi Meet is taken for Google Meet.
TEST(CallAppTablesTest, ServiceForTitles) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::optional<std::string> service;
    };
    const std::vector<Case> cases = {
        {"no titles", {}, std::nullopt},
        {"Meet with an en dash and a code", {"Meet \u2013 abc-defg-hij"}, "Google Meet"},
        {"Meet with a hyphen", {"Meet - abc-defg-hij - Google Chrome"}, "Google Meet"},
        {"Meet with a colon", {"Meet: Weekly sync"}, "Google Meet"},
        {"Meet alone", {"Meet"}, "Google Meet"},
        {"the site's host name", {"https://meet.google.com/abc-defg-hij"}, "Google Meet"},
        {"Google Meet anywhere", {"Weekly sync – Google Meet"}, "Google Meet"},
        {"Meeting is not Meet", {"Meeting"}, std::nullopt},
        {"Meet needs its separator right after it", {"Meet–abc"}, std::nullopt},
        {"Meet only at the start", {"The Meet \u2013 abc"}, std::nullopt},
        {"Zoom alone", {"Zoom"}, "Zoom"},
        {"Zoom at the start", {"Zoom Cloud Meetings"}, "Zoom"},
        {"Zoom Meeting anywhere", {"Your Zoom Meeting"}, "Zoom"},
        {"the tests are case-sensitive", {"zoom meeting"}, std::nullopt},
        {"zoom inside a title", {"A Zoom call"}, std::nullopt},
        {"rule order beats title order", {"Slack", "Zoom Meeting"}, "Zoom"},
        {"Teams before Zoom", {"Zoom", "Microsoft Teams"}, "Microsoft Teams"},
        {"Jitsi", {"Jitsi Meet | standup"}, "Jitsi Meet"},
        {"Messenger", {"Messenger call"}, "Messenger"},
        {"Skype is last", {"Skype"}, "Skype"},
        {"an unknown site", {"Inbox (3) - Gmail"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(serviceForTitles(c.titles), c.service) << c.name;
}

}  // namespace
}  // namespace tovira
