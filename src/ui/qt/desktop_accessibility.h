#pragma once

#include <cstdint>
#include <optional>

#include "base/signal.h"

namespace tovira::qt {

// The desktop's accessibility settings that change how the views look and
// move.
struct AccessibilitySettings {
    // Animations that repeat or only decorate are left out.
    bool reduceMotion = false;
    // Text and lines stand out more from what lies behind them.
    bool increaseContrast = false;

    friend bool operator==(const AccessibilitySettings&, const AccessibilitySettings&) = default;
};

// Where the desktop's accessibility settings come from.
class DesktopAccessibility {
public:
    virtual ~DesktopAccessibility() = default;

    // What the desktop says now; the defaults when it says nothing.
    virtual AccessibilitySettings settings() const = 0;

    // The settings changed.
    Signal<> changed;
};

// What the desktop states about motion, each where it has the setting.
struct MotionSettings {
    // The portal's "reduced-motion": 1 reduces, 0 states no preference.
    std::optional<std::uint32_t> portal = std::nullopt;
    // GNOME's "enable-animations".
    std::optional<bool> gnomeAnimations = std::nullopt;
    // KDE's animation speed factor; 0 turns animations off.
    std::optional<double> kdeAnimationFactor = std::nullopt;
};

// Whether motion is reduced: the first of the portal, GNOME and KDE that has
// the setting decides.
bool reducesMotion(const MotionSettings& motion);

// What the desktop states about contrast, each where it has the setting.
struct ContrastSettings {
    // The portal's "contrast": 1 asks for higher contrast, 0 states no
    // preference.
    std::optional<std::uint32_t> portal = std::nullopt;
    // GNOME's "high-contrast".
    std::optional<bool> gnomeHighContrast = std::nullopt;
};

// Whether contrast is increased: the first of the portal and GNOME that has
// the setting decides.
bool increasesContrast(const ContrastSettings& contrast);

}  // namespace tovira::qt
