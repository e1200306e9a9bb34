#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/accessibility.h"

namespace tovira::kit {

// What an element is to assistive technology.
enum class AccessibleRole { group, button, toggle, slider, text, heading, list, listItem, image };

enum class AccessibleAction {
    press,
    increment,
    decrement,
    // Gives it the keyboard focus when it takes it, and scrolls it into view.
    focus,
};

struct AccessibleState {
    bool focused = false;
    bool focusable = false;
    bool selected = false;
    bool checkable = false;
    bool checked = false;
    bool disabled = false;

    friend bool operator==(const AccessibleState&, const AccessibleState&) = default;
};

// The plain facts of one built view that decide whether and how assistive
// technology sees it.
struct AccessibleFacts {
    // The node's kind ("button", "text", "image", "lazyVStack", …).
    std::string kind = {};
    AccessibilityInfo accessibility = {};
    // Hidden itself, or inside a hidden view.
    bool hidden = false;
    // What the view reads as when it has no label of its own: its text, else
    // its inner texts joined.
    std::string spokenText = {};
    // It is a control (it acts on a click), and how many are inside it
    // (two stands for more).
    bool isControl = false;
    int controlsInside = 0;
    bool isEnabled = true;
    // The keyboard focus is on it, or on a view inside it.
    bool isFocused = false;
    bool holdsFocus = false;
    // It is one of a lazy list's rows.
    bool isListRow = false;
    // A lazy list's number of rows, built or not.
    std::optional<std::size_t> rowCount = std::nullopt;
    std::optional<std::string> help = std::nullopt;
};

struct AccessibleDescription {
    AccessibleRole role = AccessibleRole::text;
    std::string name = {};
    // The value as the view gives it, and as a number when it reads as one
    // (a percentage, on 0…100).
    std::optional<std::string> value = std::nullopt;
    std::optional<double> numericValue = std::nullopt;
    double minimumValue = 0;
    double maximumValue = 0;
    // The tooltip, after a value that has no number to carry it.
    std::string description = {};
    AccessibleState state = {};
    std::vector<AccessibleAction> actions = {};
    // Its inner views are elements of their own under it; otherwise they are
    // what its name says and are not shown apart.
    bool exposesChildren = false;
    std::optional<std::size_t> rowCount = std::nullopt;

    bool has(AccessibleAction action) const;
    friend bool operator==(const AccessibleDescription&, const AccessibleDescription&) = default;
};

// How a view shows to assistive technology; none when it is not an element
// of its own (hidden, decorative, or a plain container whose inner views
// stand for themselves).
std::optional<AccessibleDescription> describeAccessible(const AccessibleFacts& facts);

}  // namespace tovira::kit
