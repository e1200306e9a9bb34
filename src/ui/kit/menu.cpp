/*
 * Builds menu entries as plain values. The static makers fill in a default MenuItem, and each
 * modifier returns a changed copy, so calls can be chained and the entry they are called on stays
 * as it was.
 */
#include "ui/kit/menu.h"

namespace tovira::kit {

MenuItem MenuItem::button(std::string title, std::function<void()> action) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    return item;
}

MenuItem MenuItem::toggle(std::string title, bool isOn, std::function<void()> action) {
    // Goes through button for the title and action, then overrides the kind. The state passed in
    // is only stored, so changing it is up to the action.
    MenuItem item = button(std::move(title), std::move(action));
    item.kind = Kind::toggle;
    item.isOn = isOn;
    return item;
}

MenuItem MenuItem::submenu(std::string title, std::vector<MenuItem> children) {
    MenuItem item;
    item.kind = Kind::submenu;
    item.title = std::move(title);
    item.children = std::move(children);
    return item;
}

MenuItem MenuItem::divider() {
    MenuItem item;
    item.kind = Kind::divider;
    return item;
}

MenuItem MenuItem::disabled(bool disabled) const {
    // The flag is inverted, so disabled(false) enables an entry again.
    MenuItem item = *this;
    item.isEnabled = !disabled;
    return item;
}

MenuItem MenuItem::destructive() const {
    MenuItem item = *this;
    item.isDestructive = true;
    return item;
}

MenuItem MenuItem::withSymbol(std::string name) const {
    MenuItem item = *this;
    item.symbol = std::move(name);
    return item;
}

MenuItem MenuItem::keyboardShortcut(KeyboardShortcut keys) const {
    MenuItem item = *this;
    item.shortcut = std::move(keys);
    return item;
}

}  // namespace tovira::kit
