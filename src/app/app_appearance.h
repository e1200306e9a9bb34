#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/defaults.h"
#include "ui/kit/color.h"

namespace tovira {

// The look the user chose in the settings, stored as its text under
// "appearance": the desktop's own, always light, or always dark.
enum class AppAppearance { automatic, light, dark };

inline constexpr const char* appearanceKey = "appearance";

// Exactly "auto", "light" and "dark".
std::optional<AppAppearance> appAppearance(std::string_view text);
std::string text(AppAppearance appearance);
// The stored choice; anything else, or nothing, is the desktop's own.
AppAppearance storedAppearance(const Defaults& defaults);
// The look forced on the application: none follows the desktop.
std::optional<kit::ColorScheme> colorScheme(AppAppearance appearance);

}  // namespace tovira
