/*
 * Translates the portal's number with a plain switch; whatever is not listed becomes no
 * preference.
 */
#include "ui/qt/desktop_color_scheme.h"

namespace tovira::qt {

std::optional<kit::ColorScheme> colorSchemeFromPortal(std::uint32_t value) {
    switch (value) {
    case 1: return kit::ColorScheme::dark;
    case 2: return kit::ColorScheme::light;
    default: return std::nullopt;
    }
}

}  // namespace tovira::qt
