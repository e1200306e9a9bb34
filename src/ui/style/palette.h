#pragma once

#include <cstdint>

#include "ui/kit/color.h"

namespace tovira {

namespace palette_detail {

// One palette colour as its table gives it: the dark value first, then the
// light one, each a 24-bit sRGB value (red in the high byte) and an alpha.
struct Values {
    std::uint32_t dark = 0;
    double darkAlpha = 1;
    std::uint32_t light = 0;
    double lightAlpha = 1;
};

// The dark value is drawn in a dark colour scheme, the light value in any
// other; the colour is resolved at each drawing, so one object follows every
// change of appearance without being made again.
constexpr kit::Color color(Values values) {
    return kit::Color::dynamic(kit::Color::hex(values.light, values.lightAlpha),
                               kit::Color::hex(values.dark, values.darkAlpha));
}

}  // namespace palette_detail

// The application's shared colours: every view takes its colours from here,
// so the whole interface switches between its light and dark look in one
// place. The constants are constant-initialized, so they exist before any
// thread can read them.
namespace Palette {

// Window and page background.
inline constexpr kit::Color paper = palette_detail::color({.dark = 0x17171A, .light = 0xF7F6F2});
inline constexpr kit::Color sidebar = palette_detail::color({.dark = 0x202024, .light = 0xEEEBE3});
// Cards and raised surfaces.
inline constexpr kit::Color card = palette_detail::color({.dark = 0x27272C, .light = 0xFFFFFF});
// Today page hero and cards, processing step rows.
inline constexpr kit::Color fillSubtle = palette_detail::color({.dark = 0x323238, .light = 0xF2F0EA});
// Capsule-button border, empty step circle, control fill.
inline constexpr kit::Color control = palette_detail::color({.dark = 0x3B3B3E, .light = 0xDCDBD5});
// Track of the level bars in the recording panel.
inline constexpr kit::Color track = palette_detail::color({.dark = 0x333336, .light = 0xE1E0DA});
// Borders and separators.
inline constexpr kit::Color hairline =
    palette_detail::color({.dark = 0xFFFFFF, .darkAlpha = 0.14, .light = 0x17171A, .lightAlpha = 0.12});
// Primary text; fill of the primary button.
inline constexpr kit::Color ink = palette_detail::color({.dark = 0xF5F4EF, .light = 0x17171A});
inline constexpr kit::Color inkSecondary = palette_detail::color({.dark = 0xA8A8AE, .light = 0x5E5E63});
// Text on ink-coloured fills.
inline constexpr kit::Color inkInverse = palette_detail::color({.dark = 0x17171A, .light = 0xFFFFFF});
// Record buttons, the today row's tile, the update badge.
inline constexpr kit::Color accent = palette_detail::color({.dark = 0xFFC83D, .light = 0xFFC83D});
// Text and icons on the accent.
inline constexpr kit::Color onAccent = palette_detail::color({.dark = 0x17171A, .light = 0x17171A});
inline constexpr kit::Color recordGlow =
    palette_detail::color({.dark = 0xFFC83D, .darkAlpha = 0.55, .light = 0xCC9614, .lightAlpha = 0.35});
// Meeting type chip, bookmark chips, update badge, marked conversation lines.
inline constexpr kit::Color highlightSoft = palette_detail::color({.dark = 0x4B4024, .light = 0xFFF0C9});
// The red recording dot.
inline constexpr kit::Color recordRed = palette_detail::color({.dark = 0xFF6B73, .light = 0xD92D3A});
// A problem on the today page's cards.
inline constexpr kit::Color alertText = palette_detail::color({.dark = 0xFF949A, .light = 0xB42332});
// Done mark of a processing step.
inline constexpr kit::Color doneGreen = palette_detail::color({.dark = 0x7EC783, .light = 0x2F8F4E});
// Waiting and attention states.
inline constexpr kit::Color waitingText = palette_detail::color({.dark = 0xE8BC70, .light = 0x855300});
// Background of attention notes.
inline constexpr kit::Color waitingSoft = palette_detail::color({.dark = 0x3A2E14, .light = 0xFBF0D9});
// The "Потрібна увага" row status; the same values as alertText, another role.
inline constexpr kit::Color attentionText = palette_detail::color({.dark = 0xFF949A, .light = 0xB42332});
inline constexpr kit::Color readyGreen = palette_detail::color({.dark = 0x6FD39A, .light = 0x1E7A43});
// Readiness problems.
inline constexpr kit::Color warningOrange = palette_detail::color({.dark = 0xFF9B6B, .light = 0xA6400F});

// The first-run onboarding's own colours.
inline constexpr kit::Color onboardingButton = palette_detail::color({.dark = 0xFFC83D, .light = 0x17171A});
inline constexpr kit::Color onboardingButtonLabel = palette_detail::color({.dark = 0x17171A, .light = 0xFFFFFF});
inline constexpr kit::Color onboardingRail = palette_detail::color({.dark = 0x202024, .light = 0xEEEBE2});
inline constexpr kit::Color onboardingPanel = palette_detail::color({.dark = 0x2C2C31, .light = 0xECEAE4});
// Shades of the onboarding pictures.
inline constexpr kit::Color onboardingShade1 = palette_detail::color({.dark = 0x3A3A40, .light = 0xFFFFFF});
inline constexpr kit::Color onboardingShade2 = palette_detail::color({.dark = 0x27272C, .light = 0xECE9E1});
inline constexpr kit::Color onboardingShade3 = palette_detail::color({.dark = 0x0E0E10, .light = 0xD5D0C3});

// Bookmark marks and listen-from accents.
inline constexpr kit::Color bookmark = palette_detail::color({.dark = 0xFFC83D, .light = 0xE0A512});
// Tile of the dictations row in the sidebar.
inline constexpr kit::Color dictationSoft = palette_detail::color({.dark = 0x2F2440, .light = 0xF1E6FA});
inline constexpr kit::Color dictationInk = palette_detail::color({.dark = 0xCDB0F2, .light = 0x6B3FA0});

// The summary sections: each an ink and a soft background. The main points
// are written in the ink of all text, the very same colour object.
inline constexpr const kit::Color& mainInk = ink;
inline constexpr kit::Color mainSoft = palette_detail::color({.dark = 0x303032, .light = 0xECEBE6});
inline constexpr kit::Color decisionInk = palette_detail::color({.dark = 0x8FD19E, .light = 0x1F6B37});
inline constexpr kit::Color decisionSoft = palette_detail::color({.dark = 0x1E3324, .light = 0xE4F2E8});
inline constexpr kit::Color stepInk = palette_detail::color({.dark = 0x9CC2FF, .light = 0x1E4FA3});
inline constexpr kit::Color stepSoft = palette_detail::color({.dark = 0x1C2A40, .light = 0xE5EDFB});
inline constexpr kit::Color questionInk = palette_detail::color({.dark = 0xF5AE85, .light = 0x9A4215});
inline constexpr kit::Color questionSoft = palette_detail::color({.dark = 0x3A2519, .light = 0xFBEBE2});

}  // namespace Palette

}  // namespace tovira
