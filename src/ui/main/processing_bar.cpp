/*
 * Draws a capsule track with either a fill or a sliding segment over it; `phase`, kept in the
 * view's state, moves the segment and is driven by the change handler.
 */
#include "ui/main/processing_bar.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

View ProcessingBar::body(ViewContext& context) const {
    const State<double> phase = context.state("phase", 0.0);
    const bool reduceMotion = context.environment().reduceMotion;
    const bool sliding = isSliding();

    View bar = GeometryReader([progress = progress, isActive = isActive, phase = *phase](Size size) {
        const double w = size.width;
        std::vector<View> layers{Capsule().fill(Palette::fillSubtle)};
        // A known progress wins over `isActive`; with neither, the bare track remains.
        if (progress) {
            layers.push_back(Capsule().fill(Palette::accent).frame({.width = *progress * w}));
        } else if (isActive) {
            // The widths add up to the whole, so the segment ends flush: on a 200-point bar it is
            // 70 wide and travels from 0 to 130.
            layers.push_back(
                Capsule().fill(Palette::accent).frame({.width = 0.35 * w}).offset(0.65 * w * phase, 0));
        }
        return ZStack({.alignment = Alignment::leading()}, std::move(layers));
    });
    return bar.frame({.height = 6})
        .clipShape(Shape::capsule())
        .accessibilityHidden()
        .onChange(
            Key::of(sliding, reduceMotion),
            [phase, sliding, reduceMotion] {
                if (sliding && !reduceMotion) {
                    // Repeating with reversal brings the segment back the way it came.
                    phase.set(1, Animation::easeInOut(1.2).repeatForever(true));
                } else {
                    phase.set(0);
                }
            },
            true);
}

}  // namespace tovira
