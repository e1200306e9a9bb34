#include "ui/qt/appearance.h"

namespace tovira::qt {

Appearance::Appearance(DesktopColorScheme* desktop) : desktopSource_(desktop) {
    if (desktopSource_) desktopConnection_ = desktopSource_->changed.connect([this] { refresh(); });
    lastDesktop_ = this->desktop();
    effective_ = lastDesktop_;
}

kit::ColorScheme Appearance::desktop() const {
    return desktopSource_ ? desktopSource_->preference().value_or(kit::ColorScheme::light) : kit::ColorScheme::light;
}

void Appearance::setForced(std::optional<kit::ColorScheme> scheme) {
    forced_ = scheme;
    refresh();
}

void Appearance::refresh() {
    const kit::ColorScheme desktopNow = desktop();
    const kit::ColorScheme effectiveNow = forced_.value_or(desktopNow);
    const bool desktopMoved = desktopNow != lastDesktop_;
    const bool effectiveMoved = effectiveNow != effective_;
    lastDesktop_ = desktopNow;
    effective_ = effectiveNow;
    if (desktopMoved) desktopChanged.emit();
    if (effectiveMoved) changed.emit();
}

}  // namespace tovira::qt
