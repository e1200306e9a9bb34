/*
 * Checks the palette's colours twice: as values, each resolved in the dark and the light scheme
 * against a table, and in use, where a view tree is drawn, switched to the dark scheme and drawn
 * again. Both compare with plain hex values turned into components by one helper. The second needs
 * the tree to be kept between the two drawings, since it shows that colours are resolved when
 * drawn and not when the view is built.
 */
#include "ui/style/palette.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/kit_fixture.h"
#include "ui/style/record_glow.h"

namespace tovira {
namespace {

using kit::ColorScheme;
using kit::Rgba;

// One row of the table: a palette colour with the hex value and alpha expected in each scheme. The
// dark pair comes first, so a new row must keep that order.
struct Swatch {
    const char* name;
    // A reference to the palette's own object, so the row checks what the application draws with
    // and not a copy.
    const kit::Color& color;
    std::uint32_t dark;
    double darkAlpha;
    std::uint32_t light;
    double lightAlpha;
};

Rgba rgba(std::uint32_t value, double alpha) {
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0, alpha};
}

// Built on the first call and kept for the rest of the run. A palette colour is checked only if it
// has a row here, so a new one needs a row of its own.
const std::vector<Swatch>& swatches() {
    static const std::vector<Swatch> all = {
        {"paper", Palette::paper, 0x17171A, 1, 0xF7F6F2, 1},
        {"sidebar", Palette::sidebar, 0x202024, 1, 0xEEEBE3, 1},
        {"card", Palette::card, 0x27272C, 1, 0xFFFFFF, 1},
        {"fillSubtle", Palette::fillSubtle, 0x323238, 1, 0xF2F0EA, 1},
        {"control", Palette::control, 0x3B3B3E, 1, 0xDCDBD5, 1},
        {"track", Palette::track, 0x333336, 1, 0xE1E0DA, 1},
        {"hairline", Palette::hairline, 0xFFFFFF, 0.14, 0x17171A, 0.12},
        {"ink", Palette::ink, 0xF5F4EF, 1, 0x17171A, 1},
        {"inkSecondary", Palette::inkSecondary, 0xA8A8AE, 1, 0x5E5E63, 1},
        {"inkInverse", Palette::inkInverse, 0x17171A, 1, 0xFFFFFF, 1},
        {"accent", Palette::accent, 0xFFC83D, 1, 0xFFC83D, 1},
        {"onAccent", Palette::onAccent, 0x17171A, 1, 0x17171A, 1},
        {"recordGlow", Palette::recordGlow, 0xFFC83D, 0.55, 0xCC9614, 0.35},
        {"highlightSoft", Palette::highlightSoft, 0x4B4024, 1, 0xFFF0C9, 1},
        {"recordRed", Palette::recordRed, 0xFF6B73, 1, 0xD92D3A, 1},
        {"alertText", Palette::alertText, 0xFF949A, 1, 0xB42332, 1},
        {"doneGreen", Palette::doneGreen, 0x7EC783, 1, 0x2F8F4E, 1},
        {"waitingText", Palette::waitingText, 0xE8BC70, 1, 0x855300, 1},
        {"waitingSoft", Palette::waitingSoft, 0x3A2E14, 1, 0xFBF0D9, 1},
        {"attentionText", Palette::attentionText, 0xFF949A, 1, 0xB42332, 1},
        {"readyGreen", Palette::readyGreen, 0x6FD39A, 1, 0x1E7A43, 1},
        {"warningOrange", Palette::warningOrange, 0xFF9B6B, 1, 0xA6400F, 1},
        {"onboardingButton", Palette::onboardingButton, 0xFFC83D, 1, 0x17171A, 1},
        {"onboardingButtonLabel", Palette::onboardingButtonLabel, 0x17171A, 1, 0xFFFFFF, 1},
        {"onboardingRail", Palette::onboardingRail, 0x202024, 1, 0xEEEBE2, 1},
        {"onboardingPanel", Palette::onboardingPanel, 0x2C2C31, 1, 0xECEAE4, 1},
        {"onboardingShade1", Palette::onboardingShade1, 0x3A3A40, 1, 0xFFFFFF, 1},
        {"onboardingShade2", Palette::onboardingShade2, 0x27272C, 1, 0xECE9E1, 1},
        {"onboardingShade3", Palette::onboardingShade3, 0x0E0E10, 1, 0xD5D0C3, 1},
        {"bookmark", Palette::bookmark, 0xFFC83D, 1, 0xE0A512, 1},
        {"dictationSoft", Palette::dictationSoft, 0x2F2440, 1, 0xF1E6FA, 1},
        {"dictationInk", Palette::dictationInk, 0xCDB0F2, 1, 0x6B3FA0, 1},
        {"mainInk", Palette::mainInk, 0xF5F4EF, 1, 0x17171A, 1},
        {"mainSoft", Palette::mainSoft, 0x303032, 1, 0xECEBE6, 1},
        {"decisionInk", Palette::decisionInk, 0x8FD19E, 1, 0x1F6B37, 1},
        {"decisionSoft", Palette::decisionSoft, 0x1E3324, 1, 0xE4F2E8, 1},
        {"stepInk", Palette::stepInk, 0x9CC2FF, 1, 0x1E4FA3, 1},
        {"stepSoft", Palette::stepSoft, 0x1C2A40, 1, 0xE5EDFB, 1},
        {"questionInk", Palette::questionInk, 0xF5AE85, 1, 0x9A4215, 1},
        {"questionSoft", Palette::questionSoft, 0x3A2519, 1, 0xFBEBE2, 1},
    };
    return all;
}

TEST(Palette, EveryColourHasItsDarkAndLightValue) {
    for (const Swatch& swatch : swatches()) {
        // Adds the colour's name to a failure, which would otherwise show only components.
        SCOPED_TRACE(swatch.name);
        EXPECT_EQ(swatch.color.resolved(ColorScheme::dark), rgba(swatch.dark, swatch.darkAlpha));
        EXPECT_EQ(swatch.color.resolved(ColorScheme::light), rgba(swatch.light, swatch.lightAlpha));
    }
}

// Compares addresses, not values: the two must be one object, so that a change to the ink reaches
// the main section as well. Equal values alone would pass the table above.
TEST(Palette, TheMainSectionInkIsTheInkItself) { EXPECT_EQ(&Palette::mainInk, &Palette::ink); }

class PaletteTreeTest : public kit::testing::KitTest {};

// The window's appearance changes under a view that stays as it was built:
// the same colour objects draw in the new appearance.
TEST_F(PaletteTreeTest, AnOpenWindowRepaintsInTheNewAppearance) {
    using namespace kit;
    // One view for each way a colour reaches the list: the glow as a group's shadow, the rectangle
    // as a fill, and the text. No environment is given, and the first expectation below is the
    // light look.
    show([] {
        return VStack({RecordGlow{false}.body(Rectangle().fill(Palette::paper).frame(10, 10)),
                       Text("Головне").font(Font::system(10)).foreground(Palette::mainInk)});
    });
    // Draws the tree afresh at each call and picks out the three colours. If a command is missing,
    // its colour keeps its initial value, and the comparison with the expected ones fails.
    auto look = [this] {
        const auto& list = tree->draw();
        Rgba fill, text, shadow;
        for (const auto& command : list.commands) {
            if (const auto* f = std::get_if<draw::Fill>(&command)) fill = f->paint.color;
            if (const auto* t = std::get_if<draw::Text>(&command)) text = t->color;
            // A group need not have a shadow, so both the kind and the shadow are tested before
            // its colour is read.
            if (const auto* g = std::get_if<draw::GroupBegin>(&command); g && g->shadow) shadow = g->shadow->color;
        }
        return std::vector<Rgba>{fill, text, shadow};
    };
    EXPECT_EQ(look(), (std::vector<Rgba>{rgba(0xF7F6F2, 1), rgba(0x17171A, 1), rgba(0xCC9614, 0.35)}));
    // Starts from a copy of the tree's own environment, so the scheme is the only thing that
    // changes.
    EnvironmentValues dark = tree->environment();
    dark.colorScheme = ColorScheme::dark;
    // There is no second show() here: the views stay, and only the environment they are drawn in
    // is replaced.
    tree->setEnvironment(dark);
    EXPECT_EQ(look(), (std::vector<Rgba>{rgba(0x17171A, 1), rgba(0xF5F4EF, 1), rgba(0xFFC83D, 0.55)}));
}

}  // namespace
}  // namespace tovira
