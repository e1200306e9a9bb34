#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_detector.h"

namespace tovira {

// The fixed knowledge about other applications that call detection rests on:
// which audio processes never count (speech, accessibility and audio tools),
// which helper processes belong to which application, the names of the common
// call applications and browsers, and the meeting sites read from browser
// window titles.
//
// An app key is the identifier under which an application's processes are
// pooled and its calls are shown and remembered. It keeps the letter case the
// running application or the table gives it; every lookup is made on its
// lower-cased form. Pure functions over constant tables, callable from any
// thread.

// The key of the shared web-engine service processes when none of their
// owners runs.
inline constexpr std::string_view webKitFallbackKey = "com.apple.WebKit";
// The key of Firefox's plug-in container when no Firefox runs.
inline constexpr std::string_view firefoxFallbackKey = "org.mozilla.firefox";
// The host name of the Google Meet site, as browsers show it in titles.
inline constexpr std::string_view googleMeetHost = "meet.google.com";

// The browsers whose windows the shared web-engine processes serve, in the
// order in which they claim those processes.
const std::vector<std::string>& webKitOwners();
// The Firefox builds that own the plug-in container, in the same sense.
const std::vector<std::string>& firefoxOwners();

// The app key that pools `process`, or none when it must be ignored (no
// identifier, or a speech, accessibility or audio tool). `running` lists the
// running applications' identifiers in the workspace's order.
std::optional<std::string> appKeyForProcess(const CallDetector::Process& process,
                                            const std::vector<std::string>& running);
// The first of `candidates`, in their order, that runs (compared ignoring
// case), in the candidate's own letter case.
std::optional<std::string> firstRunning(const std::vector<std::string>& candidates,
                                        const std::vector<std::string>& running);
// The name of a known call application or browser.
std::optional<std::string> displayNameForBundle(std::string_view bundleID);
// Whether the app key is a browser, whose meeting site is read from its
// window titles. The web-engine fallback key counts as one.
bool isBrowserBundle(std::string_view appKey);
// The meeting site that one of the window titles shows. The sites are tried
// in a fixed order, each against every title, so the order of the sites
// decides, not the order of the titles. Case-sensitive.
std::optional<std::string> serviceForTitles(const std::vector<std::string>& titles);

// Identifiers are equal ignoring case: their lower-cased forms, lower-cased
// without regard to any locale, are equal.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tovira
