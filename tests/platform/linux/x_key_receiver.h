#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tovira::testing {

// A focused window of the test's own on an X server that keeps the
// characters of the keys it is sent, read as a client reads them: through
// the keyboard mapping of the moment it handles the event.
class XKeyReceiver {
public:
    struct Press {
        char32_t character = 0;
        bool control = false;
        bool shift = false;
    };

    explicit XKeyReceiver(const std::string& display);
    ~XKeyReceiver();
    XKeyReceiver(const XKeyReceiver&) = delete;
    XKeyReceiver& operator=(const XKeyReceiver&) = delete;

    // What came, reading for at most `millis` of real time or until `count`
    // characters arrived.
    std::u32string read(std::size_t count, int millis = 20000);
    const std::vector<Press>& presses() const { return presses_; }

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::vector<Press> presses_;
};

// A person's keyboard and mouse on an X server: keys and buttons go down
// and up exactly as asked, from a connection of the test's own.
class XKeyboard {
public:
    explicit XKeyboard(const std::string& display);
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    // A key by its keysym name ("Control_R", "a"), on the keycode the
    // layout has for it.
    void down(const std::string& keysym);
    void up(const std::string& keysym);
    void tap(const std::string& keysym);
    void click(unsigned button);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace tovira::testing
