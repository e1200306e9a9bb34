/*
 * Builds the record button in two sizes, with separate looks for disabled and pressed.
 */
#include "ui/style/record_button_style.h"

#include "ui/kit/shape_view.h"
#include "ui/style/palette.h"

namespace tovira {

kit::View RecordButtonStyle::makeBody(const kit::ButtonConfiguration& configuration) const {
    using namespace kit;
    const bool enabled = configuration.isEnabled;
    // Disabled takes the shadow's alpha to 0, so the modifier chain below stays the same in both
    // states.
    const Color shadow = Color::rgb(0.84, 0.63, 0.08).opacity(enabled ? 0.35 : 0);
    // Disabled fades the capsule and leaves the label at full strength, while a press fades the
    // whole; with both, the capsule comes to 0.5 * 0.85 = 0.425.
    return configuration.label.font(Font::system(large_ ? 16 : 13, Font::bold))
        .foreground(Palette::onAccent)
        .padding(Edges::horizontal, large_ ? 22 : 13)
        .frame({.height = large_ ? 48.0 : 30.0})
        .background(Capsule().fill(Palette::accent.opacity(enabled ? 1 : 0.5)))
        .shadow(shadow, large_ ? 10 : 4, 0, 2)
        .opacity(configuration.isPressed ? 0.85 : 1)
        .contentShape(Capsule());
}

}  // namespace tovira
