#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "base/main_queue.h"
#include "platform/key_events.h"

namespace tovira {

// Keys of the whole X11 desktop (XWayland's clients only, under Wayland):
// XInput2 raw events, which every client may read whatever window has the
// focus, watched on a thread and connection of their own; XTest for the
// keys we post, on a second connection.
//
// A raw event says which device sent it but carries no mark of who asked
// XTest for it, and other programs use XTest too (remote desktops, test
// tools): an event counts as ours when it comes from the XTest device and
// matches a key this layer posted and has not yet seen come back.
//
// A character the keyboard layout lacks is typed through a keycode that no
// key uses, mapped to that character for the purpose. The mapping stays
// until the keycode is needed for another character or the layer goes:
// a client looks the key up when it reads the event, which may be later
// than we finish posting, and an unused keycode carries no key of the
// user's.
class X11KeyEvents final : public KeyEvents {
public:
    X11KeyEvents(std::optional<std::string> display, MainQueue& main, Logger log);
    ~X11KeyEvents() override;
    X11KeyEvents(const X11KeyEvents&) = delete;
    X11KeyEvents& operator=(const X11KeyEvents&) = delete;

    bool isTrusted() const override;
    std::optional<MonitorToken> addMonitor(Mask mask, Handler handler) override;
    void removeMonitor(MonitorToken token) override;
    std::uint64_t currentModifierFlags() const override;
    bool typeText(std::u16string_view text) override;
    bool postPaste(bool terminal) override;

private:
    struct Monitors;
    struct Connection;
    // What a keycode stands for among the modifiers.
    struct ModifierRole {
        std::uint16_t keyCode = KeyEvent::otherKey;
        std::uint64_t flags = 0;
    };
    struct Posted {
        unsigned keycode = 0;
        bool press = false;
        std::chrono::steady_clock::time_point at;
    };

    void watch();
    void handleRaw(int type, unsigned keycode, int sourceDevice);
    bool takePosted(unsigned keycode, bool press);
    std::uint64_t flagsOf(const std::vector<bool>& held) const;
    // Posts one key going down and up (with Shift around it for `shifted`).
    void postKey(unsigned keycode, bool shifted);
    void postTransition(unsigned keycode, bool press);
    // The keycode and level of `keysym`, mapping a spare keycode when the
    // layout has none. Called with the posting lock held.
    std::optional<std::pair<unsigned, bool>> keyFor(unsigned long keysym);

    MainQueue& main_;
    Logger log_;
    std::shared_ptr<Monitors> monitors_;

    std::unique_ptr<Connection> posting_;
    mutable std::mutex postingMutex_;
    std::unordered_map<unsigned long, std::pair<unsigned, bool>> layout_;  // keysym → (keycode, shifted)
    std::vector<unsigned> spare_;
    std::map<unsigned, unsigned long> borrowed_;  // spare keycode → keysym mapped now
    std::deque<unsigned> borrowOrder_;

    std::map<unsigned, ModifierRole> roles_;  // keycode → role, fixed at start
    std::mutex postedMutex_;
    std::deque<Posted> posted_;

    std::unique_ptr<Connection> watching_;
    int xtestDevice_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::vector<bool> held_;  // watch thread only
    std::thread thread_;
};

}  // namespace tovira
