#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/signal.h"
#include "ui/qt/desktop_accessibility.h"
#include "ui/qt/kde_animation_factor.h"
#include "ui/qt/settings_portal.h"

namespace tovira::qt {

// The desktop's reduce-motion and contrast settings: the portal's own
// ("org.freedesktop.appearance": "reduced-motion", "contrast"), else GNOME's
// as its portal passes them on ("enable-animations", "high-contrast"), else,
// for motion, KDE's animation speed in kdeglobals. Read at start and
// followed while running. Main thread only.
class PortalAccessibility final : public DesktopAccessibility {
public:
    // `kdeFolders`: where kdeglobals is looked for, the user's folder first.
    explicit PortalAccessibility(SettingsPortal& portal,
                                 std::vector<std::filesystem::path> kdeFolders = KdeAnimationFactor::configFolders());

    AccessibilitySettings settings() const override { return settings_; }

private:
    // Whether the portal's setting is one of those read here; it then takes
    // `value`.
    bool take(const QString& group, const QString& key, const std::optional<QVariant>& value);
    AccessibilitySettings current() const;
    void refresh();

    KdeAnimationFactor kde_;
    std::optional<std::uint32_t> reducedMotion_;
    std::optional<std::uint32_t> contrast_;
    std::optional<bool> gnomeAnimations_;
    std::optional<bool> gnomeHighContrast_;
    AccessibilitySettings settings_;
    Connection portalChanges_;
    Connection kdeChanges_;
};

}  // namespace tovira::qt
