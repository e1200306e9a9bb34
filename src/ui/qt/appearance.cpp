/*
 * Combines the forced look, the desktop's preference and the accessibility settings into the
 * current appearance. Both sources and setForced lead to refresh, which compares fresh values with
 * the stored ones and signals only real changes.
 */
#include "ui/qt/appearance.h"

namespace tovira::qt {

Appearance::Appearance(DesktopColorScheme* desktop, DesktopAccessibility* accessibility)
    : desktopSource_(desktop), accessibilitySource_(accessibility) {
    if (desktopSource_) desktopConnection_ = desktopSource_->changed.connect([this] { refresh(); });
    if (accessibilitySource_) accessibilityConnection_ = accessibilitySource_->changed.connect([this] { refresh(); });
    // Takes the starting values directly, without refresh, so construction emits nothing.
    lastDesktop_ = this->desktop();
    effective_ = lastDesktop_;
    if (accessibilitySource_) accessibility_ = accessibilitySource_->settings();
}

kit::ColorScheme Appearance::desktop() const {
    return desktopSource_ ? desktopSource_->preference().value_or(kit::ColorScheme::light) : kit::ColorScheme::light;
}

kit::ColorSchemeContrast Appearance::contrast() const {
    return accessibility_.increaseContrast ? kit::ColorSchemeContrast::increased : kit::ColorSchemeContrast::standard;
}

void Appearance::setForced(std::optional<kit::ColorScheme> scheme) {
    forced_ = scheme;
    refresh();
}

void Appearance::refresh() {
    const kit::ColorScheme desktopNow = desktop();
    const kit::ColorScheme effectiveNow = forced_.value_or(desktopNow);
    const AccessibilitySettings accessibilityNow = accessibilitySource_ ? accessibilitySource_->settings() : AccessibilitySettings{};
    const bool desktopMoved = desktopNow != lastDesktop_;
    const bool effectiveMoved = effectiveNow != effective_ || accessibilityNow != accessibility_;
    // Everything is stored before the first signal, so a listener reads the new values. With dark
    // forced, a desktop going from light to dark emits desktopChanged alone.
    lastDesktop_ = desktopNow;
    effective_ = effectiveNow;
    accessibility_ = accessibilityNow;
    if (desktopMoved) desktopChanged.emit();
    if (effectiveMoved) changed.emit();
}

}  // namespace tovira::qt
