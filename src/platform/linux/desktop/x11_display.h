#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct xcb_connection_t;

namespace tovira {

// A connection of our own to the X server (XWayland under Wayland), for
// reading the windows that other applications show: the window manager's
// list of client windows and, per window, its process id, class and title.
//
// Every read has a deadline: the server or the window manager may be slow
// or stuck, and a caller must never wait longer than it allowed. Requests
// are sent together and their answers collected up to the deadline; an
// answer that comes too late is thrown away. Safe from any thread: one
// caller talks to the server at a time. A connection that broke (the
// server went away) is made again at the next read.
class X11Display {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    struct ClientWindow {
        std::uint32_t window = 0;
        // Its `_NET_WM_PID`; none when the client did not say.
        std::optional<std::int32_t> pid{};

        friend bool operator==(const ClientWindow&, const ClientWindow&) = default;
    };

    // `WM_CLASS`: the instance and the class name.
    struct WindowClass {
        std::string instance{};
        std::string className{};
    };

    // Connects to `display` (a DISPLAY value); none or unreachable leaves
    // the display unavailable.
    explicit X11Display(std::optional<std::string> display);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    static Deadline deadlineAfter(double seconds);

    // Whether the server can be reached now.
    bool isAvailable() const;
    // The window manager's client windows (`_NET_CLIENT_LIST`, in the order
    // they were first mapped) with their process ids; empty without a
    // server, without a window manager that keeps the list, or past the
    // deadline.
    std::vector<ClientWindow> clientWindows(Deadline deadline) const;
    // The title of each window (`_NET_WM_NAME` in UTF-8, else `WM_NAME`),
    // in the same order; none for a window without one, or whose answer did
    // not come in time.
    // The window the window manager names active (`_NET_ACTIVE_WINDOW`)
    // with its process id; none without one, or past the deadline.
    std::optional<ClientWindow> activeWindow(Deadline deadline) const;
    std::vector<std::optional<std::string>> titles(const std::vector<std::uint32_t>& windows, Deadline deadline) const;
    std::vector<std::optional<WindowClass>> classes(const std::vector<std::uint32_t>& windows,
                                                    Deadline deadline) const;

private:
    struct Connection;
    struct Property {
        std::uint32_t type = 0;
        std::uint8_t format = 0;
        std::string bytes;
    };

    // The live connection, made again when the last one broke; null when
    // the server cannot be reached. Called with the mutex held.
    Connection* connection(Deadline deadline) const;
    // One property of each window, requested together.
    std::vector<std::optional<Property>> properties(Connection& connection, const std::vector<std::uint32_t>& windows,
                                                    std::uint32_t property, std::uint32_t type, std::uint32_t length,
                                                    Deadline deadline) const;

    const std::optional<std::string> display_;
    mutable std::timed_mutex mutex_;
    mutable std::unique_ptr<Connection> connection_;
};

}  // namespace tovira
