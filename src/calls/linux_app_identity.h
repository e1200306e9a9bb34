#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// What the Linux desktop tells about the program a process runs.
struct LinuxProgram {
    // The file name of the process's executable ("chrome", "firefox-esr").
    std::string executableName{};
    // The id of the program's desktop entry: the entry's file name without
    // ".desktop" ("google-chrome", "org.telegram.desktop").
    std::optional<std::string> desktopEntryID{};
    // The application id when the process runs in a Flatpak sandbox.
    std::optional<std::string> flatpakID{};
};

// The identifier under which the call application tables know the program:
// the Linux builds of the known call applications, browsers and audio tools
// are found by Flatpak id, desktop-entry id or executable name (in that order,
// ignoring case). An unknown program is known by its desktop-entry id, else
// its Flatpak id, else its executable name; empty when it has none of them.
std::string linuxAppIdentity(const LinuxProgram& program);

// The identifier of the known program that `name` (an executable, a
// desktop-entry or Flatpak id, an install folder) names, ignoring case.
std::optional<std::string> knownLinuxApp(std::string_view name);

// The known application that contains an executable: its install folder
// (the folder, or the vendor's folder and the one in it, below /opt,
// /usr/lib, /usr/share, /snap, a Flatpak's /app and the like, or a Flatpak's
// id in its deployment path) when that names one, so that a helper
// installed inside an application's folder is pooled with that
// application; else the executable's own name. No other folder on the path
// counts. None when neither names one.
std::optional<std::string> containingLinuxApp(const std::filesystem::path& executable);

// The identifier of a running program as the application knows it: the
// known application that contains its executable, else linuxAppIdentity of
// what the desktop tells about it.
std::string runningLinuxAppIdentity(const std::optional<std::filesystem::path>& executable,
                                    const std::optional<std::string>& desktopEntryID,
                                    const std::optional<std::string>& flatpakID);

}  // namespace tovira
