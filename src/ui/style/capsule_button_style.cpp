/*
 * Builds the capsule button's look by wrapping the label in modifiers, innermost first.
 */
#include "ui/style/capsule_button_style.h"

#include "ui/kit/shape_view.h"
#include "ui/style/palette.h"

namespace tovira {

kit::View CapsuleButtonStyle::makeBody(const kit::ButtonConfiguration& configuration) const {
    using namespace kit;
    // The height is set before the background and border, so both capsules take the framed size;
    // opacity comes after them and dims the whole button on a press.
    return configuration.label.font(Font::system(13, Font::medium))
        .foreground(Palette::ink)
        .padding(Edges::horizontal, 13)
        .frame({.height = height_})
        .background(Capsule().fill(Palette::card))
        .overlay(Capsule().strokeBorder(Palette::control, 1))
        .opacity(configuration.isPressed ? 0.75 : 1)
        .contentShape(Capsule());
}

}  // namespace tovira
