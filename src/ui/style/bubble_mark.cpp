/*
 * Draws the mark from one outline and three bars, all in mark units: the canvas is scaled once and
 * the shapes go in unchanged, the bubble first so that the bars lie on top.
 */
#include "ui/style/bubble_mark.h"

#include <algorithm>

#include "ui/kit/canvas.h"

namespace tovira {

// Runs clockwise from the top; the tail is the short curves near (51, 54). The last curve ends
// where the first began, at (31, 8), so closing adds no visible edge.
const kit::Path& bubblePath() {
    static const kit::Path path = kit::Path()
                                      .moveTo({31, 8})
                                      .cubicTo({54, 29.5}, {43.7, 8}, {54, 17.4})
                                      .cubicTo({46.7, 45.3}, {54, 35.8}, {51.2, 41.4})
                                      .cubicTo({51.3, 53.2}, {47.3, 48.5}, {48.8, 51.2})
                                      .cubicTo({50.7, 54.6}, {51.9, 53.7}, {51.5, 54.6})
                                      .cubicTo({39.1, 50.5}, {46.2, 54.5}, {42.3, 53.1})
                                      .cubicTo({31, 51.9}, {36.5, 51.4}, {33.8, 51.9})
                                      .cubicTo({8, 30.5}, {18.3, 51.9}, {8, 42.6})
                                      .cubicTo({31, 8}, {8, 18.4}, {18.3, 8})
                                      .close();
    return path;
}

kit::View BubbleMark::body() const {
    using namespace kit;
    return Canvas([bubble = bubble, bars = bars](GraphicsContext& context, Size size) {
               // The shorter side decides, so the whole box fits: a side of 48 gives 48 / 64 =
               // 0.75, and a 5-unit bar comes out 3.75 wide.
               const double scale = std::min(size.width, size.height) / bubbleMarkSide;
               context.scaleBy(scale, scale);
               context.fill(bubblePath(), bubble, FillRule::nonZero);
               for (const Rect& bar : bubbleMarkBars) {
                   context.fill(Path::roundedRect(bar, bubbleMarkBarRadius), bars);
               }
           })
        .aspectRatio(1, ContentMode::fit)
        .accessibilityHidden();
}

}  // namespace tovira
