/*
 * Maps the look setting between its stored text, its enum value and the colour scheme to force,
 * where an empty scheme stands for following the desktop.
 */
#include "app/app_appearance.h"

namespace tovira {

// Matches whole and case-sensitive: "dark" is recognised, while "Dark" or "dark " gives none.
std::optional<AppAppearance> appAppearance(std::string_view text) {
    if (text == "auto") return AppAppearance::automatic;
    if (text == "light") return AppAppearance::light;
    if (text == "dark") return AppAppearance::dark;
    return std::nullopt;
}

std::string text(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::automatic: return "auto";
    case AppAppearance::light: return "light";
    case AppAppearance::dark: return "dark";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "auto";
}

// Both fallbacks are needed: one for no stored text, one for text that appAppearance refuses.
AppAppearance storedAppearance(const Defaults& defaults) {
    const std::optional<std::string> stored = defaults.stringValue(appearanceKey);
    return stored ? appAppearance(*stored).value_or(AppAppearance::automatic) : AppAppearance::automatic;
}

std::optional<kit::ColorScheme> colorScheme(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::automatic: return std::nullopt;
    case AppAppearance::light: return kit::ColorScheme::light;
    case AppAppearance::dark: return kit::ColorScheme::dark;
    }
    return std::nullopt;
}

}  // namespace tovira
