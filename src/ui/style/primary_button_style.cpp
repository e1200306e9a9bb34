/*
 * Builds the primary button's look: label, padding, fixed height, then a capsule behind them.
 */
#include "ui/style/primary_button_style.h"

#include "ui/kit/shape_view.h"
#include "ui/style/palette.h"

namespace tovira {

kit::View PrimaryButtonStyle::makeBody(const kit::ButtonConfiguration& configuration) const {
    using namespace kit;
    // The two inks swap together with the colour scheme, so the label keeps its contrast: white on
    // near-black in the light look, near-black on off-white in the dark one.
    return configuration.label.font(Font::system(13, Font::semibold))
        .foreground(Palette::inkInverse)
        .padding(Edges::horizontal, 16)
        .frame({.height = height_})
        .background(Capsule().fill(Palette::ink))
        .opacity(configuration.isPressed ? 0.85 : 1)
        .contentShape(Capsule());
}

}  // namespace tovira
