#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/kit/geometry.h"

namespace tovira::qt {

// The X server connection of the running Qt application, for the window
// manager hints Qt does not set (every workspace, no task bar entry) and
// for reading the window manager's view of the windows. It exists only
// while Qt draws on X11, and uses the X library Qt's platform plugin has
// loaded, so nothing of X is linked or loaded otherwise. Main thread only.
class X11Connection {
public:
    // None unless the application runs on X11.
    static std::optional<X11Connection> ofApplication();
    // A connection of its own to the application's X server, closed with
    // its last copy: its event masks and its events are its own, so Qt
    // never sees what it asks to hear of, nor the errors of its requests
    // about windows that are gone. None unless the application runs on X11.
    static std::optional<X11Connection> openSeparate();

    std::uint32_t atom(std::string_view name) const;
    std::uint32_t root() const { return root_; }

    void setCardinal(std::uint32_t window, std::string_view property, std::uint32_t value) const;
    void setAtoms(std::uint32_t window, std::string_view property, const std::vector<std::uint32_t>& atoms) const;
    // A 32-bit list property (CARDINAL, ATOM or WINDOW); empty when absent.
    std::vector<std::uint32_t> listProperty(std::uint32_t window, std::string_view property) const;
    // A client message to the root window, as EWMH asks of changes to a
    // mapped window's state.
    void sendToRoot(std::uint32_t window, std::string_view type, const std::vector<std::uint32_t>& data) const;
    void flush() const;
    // The window that owns `selection` now; 0 when none does.
    std::uint32_t selectionOwner(std::string_view selection) const;
    // The first event number of the server's extension `name`; none when
    // the server does not have it.
    std::optional<std::uint8_t> firstEvent(std::string_view name) const;

    // Presses of a pointer button anywhere on the screen, whichever
    // program's window or the desktop they land on, told to this connection
    // without taking them from where they go: XInput 2 raw events, which
    // any number of clients may hear of on the root, where a core button
    // selection there is the window manager's alone. False where the server
    // has no XInput 2.1 (raw events during another client's grab).
    bool selectRawButtonPresses(bool selected);
    // Returns once the server has handled every request sent before: what
    // it told of before then has come in.
    void sync() const;

    // The window's parent and its children, bottom of the stacking order
    // first; none when the window is gone.
    struct Tree {
        std::uint32_t parent = 0;
        std::vector<std::uint32_t> children;
    };
    std::optional<Tree> tree(std::uint32_t window) const;
    // The window's place in its parent, border included; none when it is gone.
    std::optional<kit::Rect> outerGeometry(std::uint32_t window) const;
    struct Attributes {
        // Mapped, and all its ancestors too.
        bool viewable = false;
        // Placed by its program rather than by the window manager (menus,
        // tooltips).
        bool overrideRedirect = false;
        // Takes input without drawing anything.
        bool inputOnly = false;
    };
    std::optional<Attributes> attributes(std::uint32_t window) const;

    // Events of this connection, for a connection of its own: what it asks
    // to hear of on `window` (X event mask bits), the socket to watch, and
    // the events that have come in.
    void selectEvents(std::uint32_t window, std::uint32_t mask) const;
    int fileDescriptor() const;
    struct Event {
        // The X event code, without the bit of events sent by a client.
        std::uint8_t type = 0;
        // The window the event tells of, and the one it was reported on
        // (its parent, for what a parent hears of its children).
        std::uint32_t window = 0;
        std::uint32_t reportedOn = 0;
        // A changed property's atom.
        std::uint32_t atom = 0;
        // For a raw button press (type XCB_GE_GENERIC), the button.
        std::optional<std::uint32_t> rawPress;
    };
    std::vector<Event> takeEvents() const;
    // The server has gone, or broke the connection off.
    bool isBroken() const;

private:
    struct Library;
    X11Connection(const Library& library, void* connection, std::uint32_t root, std::shared_ptr<void> owned = {})
        : library_(&library), connection_(connection), root_(root), owned_(std::move(owned)) {}

    const Library* library_;
    void* connection_;
    std::uint32_t root_;
    // The XInput extension's request code, once its raw presses are selected.
    std::uint8_t inputOpcode_ = 0;
    // Holds a connection of its own open.
    std::shared_ptr<void> owned_;
};

// Keeps an unmapped or mapped top-level window on every workspace and out
// of task bars and pagers. Does nothing off X11.
void keepOnEveryWorkspace(std::uint32_t window);

}  // namespace tovira::qt
