/*
 * Receives key presses in a window and sends keys and clicks, each class over an X connection of
 * its own. XKeyReceiver maps and focuses its window before the constructor returns, then turns key
 * events into characters while read polls. XKeyboard sends fake events through XTest and waits for
 * the server after each key or click, so that they take effect in the order of the calls.
 */
#include "platform/linux/x_key_receiver.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace tovira::testing {

struct XKeyReceiver::Connection {
    Display* display = nullptr;
    Window window = 0;
};

XKeyReceiver::XKeyReceiver(const std::string& display) : connection_(std::make_unique<Connection>()) {
    Display* d = connection_->display = XOpenDisplay(display.c_str());
    if (!d) return;
    Window window = connection_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    // Asked for before the window is mapped, or the MapNotify awaited below could be missed.
    XSelectInput(d, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, window);
    // The focus can be given only to a viewable window; asking earlier would be an X error.
    for (XEvent event;;) {
        XNextEvent(d, &event);
        if (event.type == MapNotify) break;
    }
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    // After this round trip the server has handled the focus request, so keys sent from now on
    // find the window.
    XSync(d, False);
}

XKeyReceiver::~XKeyReceiver() {
    if (connection_->display) XCloseDisplay(connection_->display);
}

// Presses add up over the receiver's life: `count` is the total since its making, and the text
// returned holds all of them. After a first read of 2 characters, waiting for 3 more takes a count
// of 5.
std::u32string XKeyReceiver::read(std::size_t count, int millis) {
    Display* d = connection_->display;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    auto text = [&] {
        std::u32string out;
        for (const Press& press : presses_) out.push_back(press.character);
        return out;
    };
    while (d && presses_.size() < count && std::chrono::steady_clock::now() < end) {
        // XPending does not block, unlike XNextEvent on an empty queue, so the time limit above is
        // kept.
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            // Xlib caches the keyboard mapping. Refreshing it at this point in the queue lets the
            // keys that follow be read by the new layout.
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            if (event.type != KeyPress) continue;
            const bool shift = event.xkey.state & ShiftMask;
            const KeySym keysym = XkbKeycodeToKeysym(d, KeyCode(event.xkey.keycode), 0, shift ? 1 : 0);
            char32_t character = 0;
            // Keysyms from 0x01000000 carry a Unicode code point in their low 24 bits: 0x01000456
            // gives U+0456. Those from 0x20 to 0xff equal their Latin-1 characters, so 0x61 is
            // "a".
            if ((keysym & 0xff000000) == 0x01000000) character = char32_t(keysym & 0xffffff);
            else if (keysym >= 0x20 && keysym <= 0xff) character = char32_t(keysym);
            else continue;  // a modifier
            presses_.push_back({character, bool(event.xkey.state & ControlMask), shift});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return text();
}

struct XKeyboard::Connection {
    Display* display = nullptr;
    void key(const std::string& keysym, bool press) {
        // Looked up at each call, as the layout may have changed. Only the key is sent, without
        // modifiers, so a shifted character needs Shift held down by a call of its own.
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym.c_str()));
        XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
        XSync(display, False);
    }
};

XKeyboard::XKeyboard(const std::string& display) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
}

XKeyboard::~XKeyboard() {
    if (connection_->display) XCloseDisplay(connection_->display);
}

void XKeyboard::down(const std::string& keysym) { connection_->key(keysym, true); }
void XKeyboard::up(const std::string& keysym) { connection_->key(keysym, false); }
void XKeyboard::tap(const std::string& keysym) {
    down(keysym);
    up(keysym);
}

void XKeyboard::click(unsigned button) {
    XTestFakeButtonEvent(connection_->display, button, True, CurrentTime);
    XTestFakeButtonEvent(connection_->display, button, False, CurrentTime);
    XSync(connection_->display, False);
}

}  // namespace tovira::testing
