#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/desktop_session.h"
#include "support/child_process.h"

namespace tovira::testing {

// A Wayland session of the test's own: Debian's weston on its headless
// backend, drawn by pixman so that the compositor can take screenshots,
// with XWayland for X clients or without it, and a message bus of its own.
// What is on screen is read off the compositor's scene graph (its debug
// protocol); X clients are driven on XWayland with xdotool. Everything it
// started is stopped by process id when it goes.
class WestonSession {
public:
    static constexpr int width = 1400;
    static constexpr int height = 900;

    // `folder` holds its files (logs, screenshots).
    WestonSession(const std::filesystem::path& folder, bool xwayland);
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // Empty while it runs; otherwise what is not installed or did not start.
    const std::string& missing() const { return missing_; }
    // What reaches it: WAYLAND_DISPLAY (a path), XWayland's DISPLAY when it
    // has one, the bus, and XDG_SESSION_TYPE as a Wayland login sets it.
    std::map<std::string, std::string> environment() const;

    // A window or other surface the compositor shows, top first.
    struct View {
        std::string role;
        std::string title;
        ScreenRect frame;
    };
    std::vector<View> views() const;
    std::optional<View> waitForView(const std::function<bool(const View&)>& wanted,
                                    double seconds = DesktopSession::budget) const;

    // The whole output as the compositor draws it.
    bool screenshot(const std::filesystem::path& png) const;
    // xdotool against XWayland; its output, none when it failed.
    std::optional<std::string> xdotool(std::vector<std::string> arguments) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::string missing_;
    std::string socket_;
    std::string display_;
    std::string busAddress_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> weston_;
};

}  // namespace tovira::testing
