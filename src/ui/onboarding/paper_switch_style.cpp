/*
 * Draws a toggle as a label and a capsule switch at the two ends of a full-width row. The position
 * and the colour both follow isOn, and the change between them is animated unless the environment
 * asks for reduced motion.
 */
#include "ui/onboarding/paper_switch_style.h"

#include "ui/kit/animation.h"
#include "ui/kit/button.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/stack.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

View PaperSwitchStyle::makeBody(const ToggleConfiguration& configuration) const {
    const bool on = configuration.isOn;
    // The 18-point knob with 2 points of padding on each side is 22 points, the height of the
    // track. Aligned to either end of the 38-point track, it travels 16 points.
    const View knob = Circle().fill(Color::white()).frame(18, 18).shadow(Color::black().opacity(0.3), 1.5, 0, 1).padding(2);
    const View track = Capsule()
                           .fill(on ? Paint(Color::rgb(0.204, 0.78, 0.349)) : Paint(Palette::hairline))
                           .frame(38, 22)
                           .overlay(knob, on ? Alignment::trailing() : Alignment::leading());
    const std::optional<Animation> motion =
        configuration.environment.reduceMotion ? std::nullopt : std::optional(Animation::easeInOut(0.2));
    View animated = motion ? track.animation(*motion, on) : track;
    return HStack({.spacing = 12}, {configuration.label.font(Font::system(14)).foreground(Palette::ink),
                                    Spacer(12), animated})
        .frame({.height = 44, .maxWidth = infinity})
        .contentShape(Shape::rectangle());
}

}  // namespace tovira
