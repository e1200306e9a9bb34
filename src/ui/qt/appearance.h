#pragma once

#include <optional>

#include "base/signal.h"
#include "ui/kit/color.h"
#include "ui/qt/desktop_accessibility.h"
#include "ui/qt/desktop_color_scheme.h"

namespace tovira::qt {

// The application's appearance: a forced light or dark look, or, without
// one ("auto"), the desktop's preference, light when the desktop states
// none; and the desktop's contrast and reduce-motion settings, which no
// forced look overrides. Main thread only.
class Appearance {
public:
    // Without a desktop source, "auto" is light; without an accessibility
    // source, contrast is standard and motion full.
    explicit Appearance(DesktopColorScheme* desktop = nullptr, DesktopAccessibility* accessibility = nullptr);
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;

    void setForced(std::optional<kit::ColorScheme> scheme);
    std::optional<kit::ColorScheme> forced() const { return forced_; }
    // The desktop's look: its preference, else light.
    kit::ColorScheme desktop() const;
    kit::ColorScheme effective() const { return effective_; }
    kit::ColorSchemeContrast contrast() const;
    bool reduceMotion() const { return accessibility_.reduceMotion; }

    // The effective look, the contrast or reduce motion changed.
    Signal<> changed;
    // The desktop's look changed (the tray follows it, whatever is forced).
    Signal<> desktopChanged;

private:
    void refresh();

    DesktopColorScheme* desktopSource_;
    DesktopAccessibility* accessibilitySource_;
    std::optional<kit::ColorScheme> forced_;
    kit::ColorScheme effective_ = kit::ColorScheme::light;
    kit::ColorScheme lastDesktop_ = kit::ColorScheme::light;
    AccessibilitySettings accessibility_;
    Connection desktopConnection_;
    Connection accessibilityConnection_;
};

}  // namespace tovira::qt
