/*
 * Reads window properties from the X server over one xcb connection, opened on demand and made
 * again after it breaks. A public read takes the mutex, gets the connection, sends its requests in
 * a batch and then collects the replies, all against the caller's deadline. Waiting for the lock
 * counts towards that deadline too. Failures come back as empty results, and where a list of
 * windows was given the result keeps one element per window.
 */
#include "platform/linux/desktop/x11_display.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tovira {

namespace {

using Clock = std::chrono::steady_clock;

// The answer to request `sequence`, or null when the server answered with an
// error, the connection broke or the deadline passed; a late answer is then
// thrown away when it comes.
void* awaitReply(xcb_connection_t* connection, unsigned int sequence, X11Display::Deadline deadline) {
    // Looks for the reply before looking at the clock, so an answer that has already arrived is
    // still taken after the deadline.
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Nonzero means the matter is settled: a reply, an error or a broken connection. In the
        // last two cases `reply` stays null.
        if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
            std::free(error);
            return reply;
        }
        // Rounded up: 0.4 ms left becomes 1, where rounding down would give up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            xcb_discard_reply(connection, sequence);
            return nullptr;
        }
        // Readable does not mean that this reply came, since the socket carries all of them; the
        // loop then checks again with the time that is left.
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            xcb_discard_reply(connection, sequence);
            return nullptr;
        }
    }
}

// xcb allocates replies with malloc, so the pointer frees them with std::free.
template <class Reply>
std::unique_ptr<Reply, decltype(&std::free)> await(xcb_connection_t* connection, unsigned int sequence,
                                                  X11Display::Deadline deadline) {
    return {static_cast<Reply*>(awaitReply(connection, sequence, deadline)), &std::free};
}

// Latin-1 codes equal the first 256 Unicode code points, so each byte from 0x80 up becomes two:
// 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            text.push_back(byte);
        } else {
            text.push_back(static_cast<char>(0xC0 | (code >> 6)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

bool isAscii(std::string_view bytes) {
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) >= 0x80) return false;
    }
    return true;
}

// Texts in properties often end with a terminating zero.
std::string withoutTrailingZeros(std::string bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

}  // namespace

// Owns the xcb handle together with the root window and the atoms looked up through it, so that a
// new connection starts with atoms of its own.
struct X11Display::Connection {
    Connection(xcb_connection_t* connection, std::uint32_t root) : handle(connection), root(root) {}
    ~Connection() { xcb_disconnect(handle); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* handle;
    std::uint32_t root;
    std::uint32_t clientList = 0;
    std::uint32_t activeWindow = 0;
    std::uint32_t pid = 0;
    std::uint32_t name = 0;
    std::uint32_t utf8 = 0;
};

X11Display::X11Display(std::optional<std::string> display) : display_(std::move(display)) {
    std::unique_lock lock(mutex_);
    // A failure here is not final: later calls go through connection() and try again.
    connection(deadlineAfter(0.5));
}

X11Display::~X11Display() = default;

X11Display::Deadline X11Display::deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Expects the mutex to be held. The pointer is good until the next call, which may replace a
// broken connection.
X11Display::Connection* X11Display::connection(Deadline deadline) const {
    if (connection_ && xcb_connection_has_error(connection_->handle) == 0) return connection_.get();
    // The broken connection is dropped before anything else, so a failed attempt leaves none
    // behind.
    connection_.reset();
    if (!display_ || display_->empty()) return nullptr;

    int screenNumber = 0;
    xcb_connection_t* handle = xcb_connect(display_->c_str(), &screenNumber);
    if (xcb_connection_has_error(handle) != 0) {
        // xcb_connect gives an object even when it fails, and that too has to be freed.
        xcb_disconnect(handle);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(handle));
    // Steps to the screen the display's name asks for: ":0.1" gives number 1 and one step. If the
    // screens run out first, there is no such screen.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(handle);
        return nullptr;
    }
    // From here `made` owns the handle, so an early return below disconnects it.
    auto made = std::make_unique<Connection>(handle, screens.data->root);

    const std::pair<const char*, std::uint32_t Connection::*> atoms[] = {
        {"_NET_CLIENT_LIST", &Connection::clientList},
        {"_NET_ACTIVE_WINDOW", &Connection::activeWindow},
        {"_NET_WM_PID", &Connection::pid},
        {"_NET_WM_NAME", &Connection::name},
        {"UTF8_STRING", &Connection::utf8},
    };
    // All names are sent before the first reply is awaited, so five atoms cost about one round
    // trip.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& [name, field] : atoms) {
        cookies.push_back(xcb_intern_atom(handle, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    }
    xcb_flush(handle);
    for (std::size_t index = 0; index < cookies.size(); ++index) {
        const auto reply = await<xcb_intern_atom_reply_t>(handle, cookies[index].sequence, deadline);
        // A connection lacking an atom is not kept, so the readers may count on all five.
        if (!reply) return nullptr;
        (*made).*(atoms[index].second) = reply->atom;
    }
    connection_ = std::move(made);
    return connection_.get();
}

bool X11Display::isAvailable() const {
    const Deadline deadline = deadlineAfter(0.5);
    // When another thread holds the mutex for the whole half second, the server counts as
    // unavailable.
    std::unique_lock lock(mutex_, deadline);
    return lock.owns_lock() && connection(deadline) != nullptr;
}

// Reads one property of many windows: the result follows the order of `windows`, with an empty
// element where the property is absent, of another type or not answered in time. `length` counts
// units of four bytes. The caller holds the mutex.
std::vector<std::optional<X11Display::Property>> X11Display::properties(Connection& connection,
                                                                       const std::vector<std::uint32_t>& windows,
                                                                       std::uint32_t property, std::uint32_t type,
                                                                       std::uint32_t length, Deadline deadline) const {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const std::uint32_t window : windows) {
        cookies.push_back(xcb_get_property(connection.handle, 0, window, property, type, 0, length));
    }
    // Sends the whole batch before any waiting begins, which keeps many windows from costing a
    // round trip each.
    xcb_flush(connection.handle);
    std::vector<std::optional<Property>> found;
    found.reserve(windows.size());
    for (const xcb_get_property_cookie_t cookie : cookies) {
        // Every cookie is awaited even after the deadline, so that replies already here are used
        // and the others are discarded.
        const auto reply = await<xcb_get_property_reply_t>(connection.handle, cookie.sequence, deadline);
        // A property of another type than asked for comes back without its value.
        if (!reply || reply->type == XCB_ATOM_NONE || (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type)) {
            found.emplace_back();
            continue;
        }
        const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const auto size = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        found.push_back(Property{reply->type, reply->format, std::string(value, size)});
    }
    return found;
}

std::vector<X11Display::ClientWindow> X11Display::clientWindows(Deadline deadline) const {
    std::unique_lock lock(mutex_, deadline);
    if (!lock.owns_lock()) return {};
    Connection* live = connection(deadline);
    if (!live) return {};

    // Up to 65 536 windows, far more than any desktop shows.
    const auto list = properties(*live, {live->root}, live->clientList, XCB_ATOM_WINDOW, 65536, deadline);
    // One window was asked about, so front() exists. Any format but 32 would not hold window ids.
    if (!list.front() || list.front()->format != 32) return {};
    // Four bytes make one id: 12 bytes give 3 windows. They are copied because the string's bytes
    // need not be aligned for integers.
    std::vector<std::uint32_t> windows(list.front()->bytes.size() / 4);
    std::memcpy(windows.data(), list.front()->bytes.data(), windows.size() * 4);

    const auto pids = properties(*live, windows, live->pid, XCB_ATOM_CARDINAL, 1, deadline);
    std::vector<ClientWindow> clients;
    clients.reserve(windows.size());
    for (std::size_t index = 0; index < windows.size(); ++index) {
        ClientWindow client{windows[index], std::nullopt};
        if (pids[index] && pids[index]->format == 32 && pids[index]->bytes.size() >= 4) {
            std::uint32_t pid = 0;
            std::memcpy(&pid, pids[index]->bytes.data(), 4);
            // Zero and values that do not fit a signed 32-bit id leave the process unknown; the
            // window is listed all the same.
            if (pid > 0 && pid <= 0x7FFFFFFF) client.pid = static_cast<std::int32_t>(pid);
        }
        clients.push_back(client);
    }
    return clients;
}

std::optional<X11Display::ClientWindow> X11Display::activeWindow(Deadline deadline) const {
    std::unique_lock lock(mutex_, deadline);
    if (!lock.owns_lock()) return std::nullopt;
    Connection* live = connection(deadline);
    if (!live) return std::nullopt;
    const auto active = properties(*live, {live->root}, live->activeWindow, XCB_ATOM_WINDOW, 1, deadline);
    if (!active.front() || active.front()->format != 32 || active.front()->bytes.size() < 4) return std::nullopt;
    std::uint32_t window = 0;
    std::memcpy(&window, active.front()->bytes.data(), 4);
    // The window manager writes zero when no window is active.
    if (window == 0) return std::nullopt;
    ClientWindow client{window, std::nullopt};
    const auto pid = properties(*live, {window}, live->pid, XCB_ATOM_CARDINAL, 1, deadline);
    if (pid.front() && pid.front()->format == 32 && pid.front()->bytes.size() >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, pid.front()->bytes.data(), 4);
        if (value > 0 && value <= 0x7FFFFFFF) client.pid = static_cast<std::int32_t>(value);
    }
    return client;
}

std::vector<std::optional<std::string>> X11Display::titles(const std::vector<std::uint32_t>& windows,
                                                           Deadline deadline) const {
    // Sized before the first early return, so callers may index the result by window whatever
    // happens.
    std::vector<std::optional<std::string>> found(windows.size());
    std::unique_lock lock(mutex_, deadline);
    if (!lock.owns_lock()) return found;
    Connection* live = connection(deadline);
    if (!live || windows.empty()) return found;

    // 16 KiB of title is more than any window shows.
    constexpr std::uint32_t length = 4096;
    const auto names = properties(*live, windows, live->name, live->utf8, length, deadline);
    // The older property is read for all windows at once, whether or not the newer one is there.
    // Its type is left open because it tells the encoding.
    const auto legacy = properties(*live, windows, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, length, deadline);
    for (std::size_t index = 0; index < windows.size(); ++index) {
        // The UTF-8 name wins whenever it is present, even if it is empty.
        if (names[index] && names[index]->format == 8) {
            found[index] = withoutTrailingZeros(names[index]->bytes);
            continue;
        }
        const std::optional<Property>& old = legacy[index];
        if (!old || old->format != 8) continue;
        std::string bytes = withoutTrailingZeros(old->bytes);
        if (old->type == live->utf8) {
            found[index] = std::move(bytes);
        } else if (old->type == XCB_ATOM_STRING) {
            // The STRING type means Latin-1, which has to be converted.
            found[index] = latin1ToUtf8(bytes);
        } else if (isAscii(bytes)) {
            // Compound text agrees with ASCII on its plain characters; of
            // anything else it needs a converter we do not have.
            found[index] = std::move(bytes);
        }
    }
    return found;
}

std::vector<std::optional<X11Display::WindowClass>> X11Display::classes(const std::vector<std::uint32_t>& windows,
                                                                        Deadline deadline) const {
    std::vector<std::optional<WindowClass>> found(windows.size());
    std::unique_lock lock(mutex_, deadline);
    if (!lock.owns_lock()) return found;
    Connection* live = connection(deadline);
    if (!live || windows.empty()) return found;

    // 256 units allow 1024 bytes for both names together.
    const auto values = properties(*live, windows, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256, deadline);
    for (std::size_t index = 0; index < windows.size(); ++index) {
        if (!values[index] || values[index]->format != 8) continue;
        const std::string& bytes = values[index]->bytes;
        // The value is two zero-terminated strings: "xterm\0XTerm\0" splits at 5 into the instance
        // "xterm" and the class "XTerm". With no zero the whole value is the instance and the
        // class name stays empty.
        const std::size_t split = bytes.find('\0');
        WindowClass value;
        value.instance = latin1ToUtf8(bytes.substr(0, split));
        if (split != std::string::npos) value.className = latin1ToUtf8(withoutTrailingZeros(bytes.substr(split + 1)));
        found[index] = std::move(value);
    }
    return found;
}

}  // namespace tovira
