/*
 * Draws the three kinds of first-run buttons from a configuration that carries the label and the
 * pressed and enabled states. Each makeBody is const and returns a new view, so a changed state
 * shows only through the next call. Opacity is applied last, over label, background and border
 * alike.
 */
#include "ui/onboarding/onboarding_button_styles.h"

#include "ui/kit/shape_view.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

namespace {

// Grey of white level 0.09, as the window's shadows are drawn.
Color shadowGrey(double opacity) { return Color::gray(0.09, opacity); }

}  // namespace

View OnboardingPrimaryButtonStyle::makeBody(const ButtonConfiguration& configuration) const {
    const ShapeView shape = RoundedRectangle(11);
    // Disabled is tested before pressed, so a button that is both gets 0.4, not 0.85.
    const double opacity = !configuration.isEnabled ? 0.4 : configuration.isPressed ? 0.85 : 1;
    return configuration.label.font(Font::system(14, Font::semibold))
        .foreground(Palette::onboardingButtonLabel)
        .padding(Edges::horizontal, 20)
        .frame({.minWidth = 132, .minHeight = 40, .maxHeight = 40})
        .background(shape.fill(Palette::onboardingButton))
        .shadow(shadowGrey(0.18), 7, 0, 4)
        .contentShape(shape)
        .opacity(opacity);
}

View OnboardingSecondaryButtonStyle::makeBody(const ButtonConfiguration& configuration) const {
    const ShapeView shape = RoundedRectangle(small_ ? 9 : 10);
    // Disabled wins over pressed here too: 0.55 even while the button is held down.
    const double opacity = !configuration.isEnabled ? 0.55 : configuration.isPressed ? 0.75 : 1;
    return configuration.label.font(Font::system(small_ ? 13 : 14, Font::semibold))
        .foreground(Palette::ink)
        .padding(Edges::horizontal, small_ ? 14 : 16)
        .frame({.height = small_ ? 34.0 : 36.0})
        .background(shape.fill(Palette::card))
        .overlay(shape.strokeBorder(Palette::hairline, 1))
        .contentShape(shape)
        .opacity(opacity);
}

View OnboardingGhostButtonStyle::makeBody(const ButtonConfiguration& configuration) const {
    // isEnabled is not read here, so a disabled button looks like an enabled one; only pressing
    // changes the opacity.
    return configuration.label.font(Font::system(14, Font::semibold))
        .foreground(Palette::ink)
        .padding(Edges::horizontal, 16)
        .frame({.height = 40})
        .contentShape(RoundedRectangle(11))
        .opacity(configuration.isPressed ? 0.6 : 1);
}

}  // namespace tovira
