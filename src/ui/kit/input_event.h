#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/kit/geometry.h"

namespace tovira::kit {

enum class PointerButton { primary, secondary };

// Modifier keys. `command` is the key the desktop's shortcuts use (Control
// on Linux desktops); the host maps its keys onto these.
enum class Modifiers : std::uint8_t { none = 0, shift = 1, control = 2, option = 4, command = 8 };
constexpr Modifiers operator|(Modifiers a, Modifiers b) {
    return static_cast<Modifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

enum class KeyCode { character, upArrow, downArrow, leftArrow, rightArrow, returnKey, escape, tab, space, deleteKey };

// A key press as the host reports it; `characters` is the text the key types
// (lower case for letters), used for character keys.
struct KeyEvent {
    KeyCode code = KeyCode::character;
    std::string characters = {};
    Modifiers modifiers = Modifiers::none;
};

// A key combination bound to a visible control: pressing it acts as a click.
struct KeyboardShortcut {
    KeyCode code = KeyCode::character;
    std::string characters = {};
    Modifiers modifiers = Modifiers::command;

    static KeyboardShortcut character(std::string key, Modifiers modifiers = Modifiers::command) {
        return {KeyCode::character, std::move(key), modifiers};
    }
    // Return, the default action of a window.
    static KeyboardShortcut defaultAction() { return {KeyCode::returnKey, {}, Modifiers::none}; }
    bool matches(const KeyEvent& event) const;
};

enum class MoveDirection { up, down, left, right };

// The state of a drag in the coordinates of the view that takes it.
struct DragValue {
    Point startLocation = {};
    Point location = {};
    Point translation() const { return location - startLocation; }
};

struct DragGesture {
    // How far the pointer must move before the drag begins; 0 makes a click a drag.
    double minimumDistance = 10;
    std::function<void(const DragValue&)> onChanged = {};
    std::function<void(const DragValue&)> onEnded = {};
};

}  // namespace tovira::kit
