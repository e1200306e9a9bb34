#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tovira {

// Keyboard and mouse events of the whole desktop, as the dictation key needs
// them, and synthetic keys for typing and pasting.
//
// Modifier flags and key codes keep one fixed vocabulary whatever the
// keyboard: the device-independent flags of the four modifiers (`shift`,
// `control`, `option`, `command`), caps lock, and the left and right
// device bits of command and option. On Linux the command key is Ctrl, the
// option key is Alt (AltGr where the layout makes the right Alt a level
// shift), the control key is Super.
struct KeyEvent {
    enum class Type { flagsChanged, keyDown, mouseDown };

    static constexpr std::uint64_t capsLock = 0x10000;
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t leftCommandBit = 0x08;
    static constexpr std::uint64_t rightCommandBit = 0x10;
    static constexpr std::uint64_t leftOptionBit = 0x20;
    static constexpr std::uint64_t rightOptionBit = 0x40;

    // Key codes of the modifier keys.
    static constexpr std::uint16_t rightCommandKey = 54;
    static constexpr std::uint16_t leftCommandKey = 55;
    static constexpr std::uint16_t leftShiftKey = 56;
    static constexpr std::uint16_t capsLockKey = 57;
    static constexpr std::uint16_t leftOptionKey = 58;
    static constexpr std::uint16_t leftControlKey = 59;
    static constexpr std::uint16_t rightShiftKey = 60;
    static constexpr std::uint16_t rightOptionKey = 61;
    static constexpr std::uint16_t rightControlKey = 62;
    // Any other key.
    static constexpr std::uint16_t otherKey = 0xffff;

    Type type = Type::flagsChanged;
    std::uint16_t keyCode = otherKey;
    // The modifiers held after the event.
    std::uint64_t modifierFlags = 0;
    // Posted by this layer (typing or pasting): the dictation key ignores it.
    bool synthetic = false;
};

class KeyEvents {
public:
    enum class Mask : unsigned { flagsChanged = 1, keyAndMouseDown = 2 };
    using Handler = std::function<void(const KeyEvent&)>;
    using MonitorToken = std::uint64_t;

    virtual ~KeyEvents() = default;

    // Whether the desktop lets this program watch every key and post keys
    // of its own.
    virtual bool isTrusted() const = 0;

    // Calls `handler` on the main thread for each event of `mask`, sent to
    // any application; none when the desktop refuses.
    virtual std::optional<MonitorToken> addMonitor(Mask mask, Handler handler) = 0;
    virtual void removeMonitor(MonitorToken token) = 0;

    // The modifiers held now, on every keyboard.
    virtual std::uint64_t currentModifierFlags() const = 0;

    // Types `text` (a short chunk) into the focused window, a character at
    // a time; false when the desktop refused.
    virtual bool typeText(std::u16string_view text) = 0;
    // The paste chord: Ctrl+V, or Ctrl+Shift+V for a terminal emulator.
    virtual bool postPaste(bool terminal) = 0;
};

}  // namespace tovira
