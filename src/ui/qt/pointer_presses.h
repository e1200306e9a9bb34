#pragma once

#include <memory>

#include "base/signal.h"

namespace tovira::qt {

// Tells of each click of a pointer button anywhere on the X server's
// screen, wherever it lands (another program's window, the desktop, a window
// of ours), while listening, without taking it from the window it goes to:
// a panel that closes as a menu does hears so of a click on the bare
// desktop, which moves the focus nowhere. Wheel turns are no clicks. Heard
// on a connection of its own, never by asking from time to time. Main
// thread only.
class PointerPresses final {
    struct Private {
        explicit Private() = default;
    };

public:
    // Made only by `open`.
    explicit PointerPresses(Private);
    // None off X11, or where the server cannot tell of clicks so.
    static std::unique_ptr<PointerPresses> open();
    ~PointerPresses();
    PointerPresses(const PointerPresses&) = delete;
    PointerPresses& operator=(const PointerPresses&) = delete;

    // Listening starts with no click of before: the one that opened a
    // panel does not close it.
    void setListening(bool listening);

    // One or more clicks came in; the pointer is where they were.
    Signal<> pressed;

    struct Listener;

private:
    std::unique_ptr<Listener> listener_;
};

}  // namespace tovira::qt
