#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

private:
    struct Library;
    X11Connection(const Library& library, void* connection, std::uint32_t root)
        : library_(&library), connection_(connection), root_(root) {}

    const Library* library_;
    void* connection_;
    std::uint32_t root_;
};

// Keeps an unmapped or mapped top-level window on every workspace and out
// of task bars and pagers. Does nothing off X11.
void keepOnEveryWorkspace(std::uint32_t window);

}  // namespace tovira::qt
