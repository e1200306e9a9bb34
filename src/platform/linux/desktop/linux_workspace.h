#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/desktop/desktop_entries.h"
#include "platform/linux/desktop/icon_theme.h"
#include "platform/linux/desktop/x11_display.h"
#include "platform/process_info.h"
#include "platform/workspace.h"

namespace tovira {

// The workspace of a Linux desktop. The running applications are the
// clients of the window manager that show windows (their `_NET_WM_PID`), in
// the order the window manager lists them, one per process; without an X
// server there are none. The installed applications are the desktop
// entries, whose location is the entry's file.
//
// What names an application is the caller's to decide (`identify`): the
// layer hands it what the desktop tells of the program (its executable, its
// desktop entry and Flatpak id), for a running process as for an installed
// entry, so that both get the same identifier.
class LinuxWorkspace final : public Workspace {
public:
    struct Program {
        // The executable of a running process, or the program an entry runs.
        std::optional<std::filesystem::path> executable{};
        std::optional<std::string> desktopEntryID{};
        std::optional<std::string> flatpakID{};
    };
    // The identifier of a program; empty when it has none.
    using Identify = std::function<std::string(const Program&)>;

    // Names are read for `locale` ("uk_UA"). The X reads of one call end
    // after `timeout` seconds at the latest. Icons named by an entry are
    // looked up in `icons`; without it they stay names.
    LinuxWorkspace(const X11Display& display, const ProcessInfo& processes, const DesktopEntries& entries,
                   Identify identify, std::string locale, double timeout = 0.5, const IconTheme* icons = nullptr);

    using Workspace::runningApplications;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<std::filesystem::path> applicationLocation(std::string_view identifier) const override;
    // The entry's name in the locale; the file's name without its extension
    // for a location that is no readable entry.
    std::string displayName(const std::filesystem::path& location) const override;
    // The entry's "Icon" as the file the icon theme finds for it; its name
    // when none is found, the generic application icon when it names none.
    std::string icon(const std::filesystem::path& location) const override;
    // The file manager's ShowItems over the session bus, else xdg-open on
    // the folder.
    void activateFileViewerSelecting(const std::filesystem::path& item) const override;
    // The application of the active window: `_NET_ACTIVE_WINDOW`, its
    // process, and what names that process.
    std::optional<RunningApplication> frontApplication() const override;
    std::int32_t ownProcessID() const override;
    std::optional<std::string> ownIdentifier() const override;

    static constexpr const char* genericApplicationIcon = "application-x-executable";

private:
    std::string identifier(const DesktopEntry& entry) const;
    RunningApplication application(std::int32_t pid, const X11Display::WindowClass* windowClass,
                                   const std::vector<DesktopEntry>& entries) const;
    // The entry of a running program: the one whose window class its
    // windows carry, else the one that runs its executable.
    const DesktopEntry* entryFor(const std::vector<DesktopEntry>& entries, const X11Display::WindowClass* windowClass,
                                 const std::optional<std::filesystem::path>& executable) const;

    const X11Display& display_;
    const ProcessInfo& processes_;
    const DesktopEntries& entries_;
    Identify identify_;
    std::string locale_;
    double timeout_;
    const IconTheme* icons_;
};

}  // namespace tovira
