#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/input_event.h"

namespace tovira::kit {

// An entry of a context menu, a menu button or a pop-up picker. The host
// shows menus natively; the kit runs the chosen entry's action.
struct MenuItem {
    enum class Kind { action, toggle, submenu, divider };

    Kind kind = Kind::action;
    std::string title = {};
    std::optional<std::string> symbol = std::nullopt;
    bool isEnabled = true;
    bool isDestructive = false;
    // A toggle entry shows a check mark while on.
    bool isOn = false;
    // The keys that choose the entry without opening the menu; the menu
    // shows them beside the title.
    std::optional<KeyboardShortcut> shortcut = std::nullopt;
    std::function<void()> action = {};
    std::vector<MenuItem> children = {};

    static MenuItem button(std::string title, std::function<void()> action);
    static MenuItem toggle(std::string title, bool isOn, std::function<void()> action);
    static MenuItem submenu(std::string title, std::vector<MenuItem> children);
    static MenuItem divider();

    MenuItem disabled(bool disabled = true) const;
    MenuItem destructive() const;
    MenuItem withSymbol(std::string name) const;
    MenuItem keyboardShortcut(KeyboardShortcut keys) const;
};

}  // namespace tovira::kit
