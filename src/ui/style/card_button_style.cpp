/*
 * Builds the card button in two sizes, with either a fixed width or padding around the label.
 */
#include "ui/style/card_button_style.h"

#include "ui/kit/shape_view.h"
#include "ui/style/palette.h"

namespace tovira {

kit::View CardButtonStyle::makeBody(const kit::ButtonConfiguration& configuration) const {
    using namespace kit;
    // One shape serves the fill, the border and the hit area, so the three keep the same corners.
    const ShapeView card = RoundedRectangle(large_ ? 12 : 10);
    // A fixed width wins over the size: width 200 means no padding, large or not; without a width
    // it is 18 or 14.
    const double padding = width_ ? 0 : large_ ? 18 : 14;
    // The press is asked first, so it shows on a disabled button too.
    const double opacity = configuration.isPressed ? 0.75 : configuration.isEnabled ? 1 : 0.5;
    return configuration.label.font(Font::system(large_ ? 14 : 13, Font::semibold))
        .foreground(Palette::ink)
        .padding(Edges::horizontal, padding)
        .frame({.width = width_, .height = large_ ? 44.0 : 34.0})
        .background(card.fill(Palette::card))
        .overlay(card.strokeBorder(Palette::hairline.opacity(0.66), 1))
        .opacity(opacity)
        .contentShape(card);
}

}  // namespace tovira
