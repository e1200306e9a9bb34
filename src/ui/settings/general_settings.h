#pragma once

#include <functional>
#include <optional>

#include "app/app_appearance.h"
#include "base/defaults.h"
#include "platform/login_item.h"
#include "ui/kit/color.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"

namespace tovira {

// The first tab: the look, the summary language, opening at login, the
// tray icon and the interface sounds. Every control takes effect at once:
// the stored ones write their keys, the look is also put in place, and the
// login switch changes the autostart entry and shows its real state after.
struct GeneralSettings {
    static constexpr const char* summaryLanguageKey = "summaryLanguage";
    static constexpr const char* showsMenuBarIconKey = "showsMenuBarIcon";
    static constexpr const char* playsSoundsKey = "interfaceSounds";

    Defaults* defaults = nullptr;
    LoginItem* loginItem = nullptr;
    // Forces a look on every window of the application, or none to follow
    // the desktop.
    std::function<void(std::optional<kit::ColorScheme>)> setAppearance = {};

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
