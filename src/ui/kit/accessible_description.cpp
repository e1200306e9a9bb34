#include "ui/kit/accessible_description.h"

#include <algorithm>
#include <charconv>

namespace tovira::kit {

namespace {

// "42%" and "42 %" read as 42 of 100.
std::optional<double> percentage(const std::string& value) {
    std::string_view text = value;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text.back() != '%') return std::nullopt;
    text.remove_suffix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<AccessibleRole> roleOf(const AccessibleFacts& f) {
    const AccessibilityInfo& a = f.accessibility;
    const bool adjustable = a.increment || a.decrement;
    const bool labelled = a.label || a.value;
    if (contains(a.traits, AccessibilityTraits::header)) return AccessibleRole::heading;
    if (adjustable) return AccessibleRole::slider;
    if (contains(a.traits, AccessibilityTraits::toggle)) return AccessibleRole::toggle;
    if (f.isControl || a.action || contains(a.traits, AccessibilityTraits::button)) return AccessibleRole::button;
    if (f.rowCount) return AccessibleRole::list;
    if (a.children == AccessibilityChildren::contain) return AccessibleRole::group;
    // An image says something only when it is labelled; otherwise it adorns.
    if (f.kind == "image") return a.label ? std::optional(AccessibleRole::image) : std::nullopt;
    // A label on a view around one control is the control's; around more,
    // it names the group they are in.
    if (labelled && a.children == AccessibilityChildren::automatic && f.controlsInside > 0) {
        return f.controlsInside == 1 ? AccessibleRole::button : AccessibleRole::group;
    }
    if (labelled || a.children != AccessibilityChildren::automatic) return AccessibleRole::text;
    if (f.kind == "text" && !f.spokenText.empty()) return AccessibleRole::text;
    if (f.isListRow) return AccessibleRole::listItem;
    return std::nullopt;
}

}  // namespace

bool AccessibleDescription::has(AccessibleAction action) const {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

std::optional<AccessibleDescription> describeAccessible(const AccessibleFacts& f) {
    if (f.hidden) return std::nullopt;
    std::optional<AccessibleRole> role = roleOf(f);
    if (!role) return std::nullopt;
    const AccessibilityInfo& a = f.accessibility;
    const bool adjustable = a.increment || a.decrement;
    const bool toggle = *role == AccessibleRole::toggle;
    // A row of a list is its item, whatever it is made of; a header among
    // the rows stays a heading.
    if (f.isListRow && *role != AccessibleRole::heading) role = AccessibleRole::listItem;

    AccessibleDescription d;
    d.role = *role;
    const bool container = d.role == AccessibleRole::group || d.role == AccessibleRole::list;
    if (a.label) {
        d.name = *a.label;
    } else if (!container && a.children != AccessibilityChildren::ignore) {
        d.name = f.spokenText;
    }

    // A view standing for the one control inside it works that.
    const bool standsForControl = f.controlsInside == 1 && (d.role == AccessibleRole::button || f.isListRow);
    d.exposesChildren = container || (d.role == AccessibleRole::listItem && !f.isControl && f.controlsInside > 1);
    // The focus inside an element that shows nothing apart is on it.
    d.state.focused = f.isFocused || (f.holdsFocus && !d.exposesChildren);
    d.state.selected = contains(a.traits, AccessibilityTraits::selected);
    d.state.checkable = toggle;
    d.state.checked = toggle && (a.value == "1" || d.state.selected);
    d.state.disabled = !f.isEnabled;
    d.state.focusable = (f.isControl || standsForControl || adjustable) && f.isEnabled;

    // A toggle's "1" and "0" are its checked state.
    if (a.value && !(toggle && (*a.value == "1" || *a.value == "0"))) {
        d.value = a.value;
        if ((d.numericValue = percentage(*a.value))) d.maximumValue = 100;
    }
    // The bridge to assistive technology carries only numbers as values, so
    // a value in words goes before the tooltip.
    if (d.value && !d.numericValue && !d.value->empty()) d.description = *d.value;
    if (f.help && !f.help->empty()) d.description += (d.description.empty() ? "" : ". ") + *f.help;

    const bool presses = f.isControl || standsForControl || a.action;
    if (presses && f.isEnabled) d.actions.push_back(AccessibleAction::press);
    if (adjustable && f.isEnabled) {
        if (a.increment) d.actions.push_back(AccessibleAction::increment);
        if (a.decrement) d.actions.push_back(AccessibleAction::decrement);
    }
    // Any row of a list can be moved to, to bring it into view.
    if (d.state.focusable || f.isListRow) d.actions.push_back(AccessibleAction::focus);

    d.rowCount = f.rowCount;
    return d;
}

}  // namespace tovira::kit
