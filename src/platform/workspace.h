#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// An application that runs on the desktop.
struct RunningApplication {
    // The identifier the application is known by; none when the desktop
    // tells nothing that names it.
    std::optional<std::string> identifier{};
    // Its name in the user's language; empty when it has none.
    std::string localizedName{};
    std::int32_t pid = 0;
    // The program its process runs; none when the desktop cannot tell.
    std::optional<std::filesystem::path> executable{};

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// What the desktop tells about applications: which run, where the installed
// ones are, their names and icons. Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The running applications, in the desktop's order (roughly the order in
    // which they showed their first window).
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // Those of the running applications whose identifier is `identifier`,
    // compared ignoring case, in the same order.
    std::vector<RunningApplication> runningApplications(std::string_view identifier) const;

    // Where the installed application with this identifier is described;
    // none when it is not installed.
    virtual std::optional<std::filesystem::path> applicationLocation(std::string_view identifier) const = 0;
    // The name the desktop shows for the installed application at
    // `location`, in the user's language.
    virtual std::string displayName(const std::filesystem::path& location) const = 0;
    // The icon of the installed application at `location`: an absolute path
    // to an image file, or else the name of an icon of the desktop's icon
    // theme (the generic application icon when it names none).
    virtual std::string icon(const std::filesystem::path& location) const = 0;

    // Opens the file manager on the folder holding `item`, with `item`
    // selected. Nothing is reported: a desktop without a file manager shows
    // nothing.
    virtual void activateFileViewerSelecting(const std::filesystem::path& item) const = 0;

    // The application whose window is active now; none when no window is
    // (the desktop itself), or the desktop does not tell. Unlike the rest,
    // safe from any thread: it asks the desktop and may block for a while.
    virtual std::optional<RunningApplication> frontApplication() const { return std::nullopt; }

    virtual std::int32_t ownProcessID() const = 0;
    // This application's own identifier; none when it has none.
    virtual std::optional<std::string> ownIdentifier() const = 0;
};

}  // namespace tovira
