#pragma once

#include <cstdint>
#include <optional>

#include "base/signal.h"
#include "ui/kit/color.h"

namespace tovira::qt {

// Where the desktop's light or dark preference comes from.
class DesktopColorScheme {
public:
    virtual ~DesktopColorScheme() = default;

    // The desktop's preference; none when it states none or cannot be asked.
    virtual std::optional<kit::ColorScheme> preference() const = 0;

    // The preference changed.
    Signal<> changed;
};

// The desktop portal's "color-scheme" setting: 1 prefers dark, 2 prefers
// light, 0 (and any other value) states no preference.
std::optional<kit::ColorScheme> colorSchemeFromPortal(std::uint32_t value);

}  // namespace tovira::qt
