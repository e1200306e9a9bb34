#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tovira::kit {

enum class AccessibilityTraits : std::uint8_t { none = 0, button = 1, header = 2, selected = 4, toggle = 8 };
constexpr AccessibilityTraits operator|(AccessibilityTraits a, AccessibilityTraits b) {
    return static_cast<AccessibilityTraits>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool contains(AccessibilityTraits set, AccessibilityTraits trait) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(trait)) != 0;
}

// How a view's children appear to assistive technology: as they are, merged
// into this view's one element, hidden behind it, or as separate elements of
// a container.
enum class AccessibilityChildren { automatic, combine, ignore, contain };

struct AccessibilityInfo {
    std::optional<std::string> label = std::nullopt;
    std::optional<std::string> value = std::nullopt;
    AccessibilityTraits traits = AccessibilityTraits::none;
    bool hidden = false;
    AccessibilityChildren children = AccessibilityChildren::automatic;
    // An adjustable element's increment and decrement.
    std::function<void()> increment = {};
    std::function<void()> decrement = {};
    // What pressing the element does, for a view that takes its clicks
    // itself rather than through a control (a handle dragged or clicked).
    std::function<void()> action = {};
};

}  // namespace tovira::kit
