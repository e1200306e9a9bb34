/*
 * Records the mark as a list of drawing commands at 18 points, from the same outline and bars the
 * view uses. The list is built on the first call, and later calls return the same object.
 */
#include "ui/style/menu_bar_mark_image.h"

#include "ui/style/bubble_mark.h"

namespace tovira {

namespace {

TemplateImage makeMenuBarMarkImage() {
    using namespace kit;
    constexpr double side = 18;
    const Transform scale = Transform::scale(side / bubbleMarkSide, side / bubbleMarkSide);
    const ResolvedPaint black{.kind = ResolvedPaint::Kind::color, .color = Rgba{0, 0, 0, 1}};

    TemplateImage image{.size = {side, side}};
    StrokeStyle outline;
    // The path is scaled before it is stroked, so the line width has to be scaled separately: 5 *
    // 18 / 64 = 1.40625.
    outline.lineWidth = 5 * side / bubbleMarkSide;
    image.drawing.commands.push_back(draw::Stroke{bubblePath().transformed(scale), black, outline});
    for (const Rect& bar : bubbleMarkBars) {
        // Rounded in mark units and then scaled, so the radius shrinks with the bar: 2.5 becomes
        // about 0.7.
        image.drawing.commands.push_back(
            draw::Fill{Path::roundedRect(bar, bubbleMarkBarRadius).transformed(scale), black, FillRule::nonZero});
    }
    return image;
}

}  // namespace

const TemplateImage& menuBarMarkImage() {
    static const TemplateImage image = makeMenuBarMarkImage();
    return image;
}

}  // namespace tovira
