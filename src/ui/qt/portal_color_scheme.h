#pragma once

#include <optional>

#include "base/signal.h"
#include "ui/qt/desktop_color_scheme.h"
#include "ui/qt/settings_portal.h"

namespace tovira::qt {

// The desktop's colour-scheme preference read from the settings of the
// desktop portal ("org.freedesktop.appearance", key "color-scheme"), and
// followed through the portal's change signal. Without a portal there is no
// preference. Main thread only.
class PortalColorScheme final : public DesktopColorScheme {
public:
    // Asks the portal once, so the first window already has the desktop's
    // look.
    explicit PortalColorScheme(SettingsPortal& portal);

    std::optional<kit::ColorScheme> preference() const override { return preference_; }

private:
    void apply(const std::optional<QVariant>& value);

    std::optional<kit::ColorScheme> preference_;
    Connection changes_;
};

}  // namespace tovira::qt
