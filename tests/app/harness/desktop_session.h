#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/private_desktop.h"

namespace tovira::testing {

// A rectangle on the screen, in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
};

struct ScreenWindow {
    std::uint32_t id = 0;
    ScreenRect frame;
};

// A desktop of the test's own: a private X server (Xvfb) on a display
// number it picks itself, with a window manager (openbox) and a system tray
// (trayer) at the top right, and a message bus of its own. Input goes in as
// a user's would (xdotool); what is on screen is read off the server.
// Everything it started is stopped by process id when it goes.
//
// Every wait takes a budget in seconds that holds on a busy two-core machine.
class DesktopSession {
public:
    static constexpr double budget = 60;

    // `folder` holds the session's own files; empty `missing()` when it
    // runs. Without `tray`, the desktop has no system tray, as plain GNOME.
    explicit DesktopSession(const std::filesystem::path& folder, bool tray = true);
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The tools that are not installed, or what failed to start; empty when
    // the session runs.
    const std::string& missing() const { return desktop_.missing(); }
    const std::string& display() const { return desktop_.display(); }
    // DISPLAY and the message bus, for the programs of the session.
    std::map<std::string, std::string> environment() const;

    // The visible top-level windows whose title is exactly `title`, or whose
    // class is `windowClass`.
    std::vector<ScreenWindow> windowsNamed(const std::string& title) const;
    std::vector<ScreenWindow> windowsOfClass(const std::string& windowClass) const;
    std::optional<ScreenWindow> waitForWindow(const std::string& title, double seconds = budget) const;
    bool waitUntilGone(const std::string& title, double seconds = budget) const;
    // Until no visible window of `windowClass` is `window` any more.
    bool waitUntilClosed(const ScreenWindow& window, const std::string& windowClass = "tovira",
                         double seconds = budget) const;
    // The title the window gives the window manager (_NET_WM_NAME), as the
    // task bar shows it; none when it cannot be read.
    std::optional<std::string> windowName(std::uint32_t window) const;
    // The icon `windowClass` put into the tray, once the tray has embedded it.
    std::optional<ScreenWindow> waitForTrayIcon(const std::string& windowClass, double seconds = budget) const;
    std::optional<ScreenRect> frame(std::uint32_t window) const;
    // The screen less the panels' struts, as the window manager tells it.
    std::optional<ScreenRect> workArea() const;
    // As a user's click on the window in the task bar would: raised,
    // restored when minimised, and given the focus.
    void activate(std::uint32_t window) const;
    void minimize(std::uint32_t window) const;
    // Places and sizes the window as its own program would ask the window
    // manager to, `rect` being where its content goes.
    void moveResize(std::uint32_t window, const ScreenRect& rect) const;
    // Asks for a size, as a user dragging the window's corner does: the
    // window manager holds it to the window's own limits.
    void resize(std::uint32_t window, int width, int height) const;

    void movePointer(int x, int y) const;
    void click(int x, int y) const;
    void click(const ScreenRect& rect) const { click(rect.centerX(), rect.centerY()); }
    // The secondary button, as for a context menu.
    void rightClick(int x, int y) const;
    // Presses the primary button at one place, moves to another and lets
    // go there, as a user selecting text does.
    void drag(int fromX, int fromY, int toX, int toY) const;
    // Turns the wheel with the pointer at one place, by `notches` towards
    // the end of what is under it (negative: towards its start).
    void wheel(int x, int y, int notches) const;
    void type(const std::string& text) const;
    // Keys as xdotool names them ("ctrl+r", "Escape").
    void key(const std::string& keys) const;

    // The text the clipboard holds, or the X primary selection (what a
    // middle click pastes), as another program reads it (xclip); none when
    // nothing is there or xclip is not installed.
    std::optional<std::string> clipboardText(bool primary = false) const;

    // What the screen shows inside `rect`, as a PNG file; false when it
    // could not be read or written.
    bool screenshot(const ScreenRect& rect, const std::filesystem::path& png) const;
    // Whether the window in `rect` has drawn itself: before that the server
    // shows it black, all of it.
    bool isPainted(const ScreenRect& rect) const;
    bool waitUntilPainted(const ScreenRect& rect, double seconds = budget) const {
        return waitUntil([&] { return isPainted(rect); }, seconds);
    }
    // The tallest band of rows inside `rect` that `rgb` (0xRRGGBB, each
    // channel within `tolerance`) fills for more than half the width: a
    // row-wide control found by its colour, whatever small marks of that
    // colour stand elsewhere.
    std::optional<ScreenRect> findColorBand(const ScreenRect& rect, std::uint32_t rgb, int tolerance = 8) const;
    // The bands of rows inside `rect` that hold anything besides its
    // commonest colour (each channel more than `tolerance` off it), top to
    // bottom: the lines of text of a list, found without reading them.
    std::optional<std::vector<ScreenRect>> inkBands(const ScreenRect& rect, int tolerance = 40) const;
    // The same across: the runs of columns inside `rect` that hold anything
    // besides its commonest colour, left to right: the words of one line, or
    // a control standing out of its background.
    std::optional<std::vector<ScreenRect>> inkSpans(const ScreenRect& rect, int tolerance = 40) const;
    // The smallest rectangle inside `rect` holding every pixel of `rgb`
    // (each channel within `tolerance`); none when there is none.
    std::optional<ScreenRect> findColor(const ScreenRect& rect, std::uint32_t rgb, int tolerance = 8) const;

private:
    std::optional<std::vector<std::uint32_t>> pixels(const ScreenRect& rect) const;
    std::optional<std::string> xdotool(std::vector<std::string> arguments) const;
    std::vector<ScreenWindow> search(std::vector<std::string> arguments) const;

    PrivateDesktop desktop_;
};

}  // namespace tovira::testing
