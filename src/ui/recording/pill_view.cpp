/*
 * Lays a clear strip over the pill's content and passes its press, moves and release to the
 * owner's callbacks. The strip takes its frame from the size the geometry reader reports, so it
 * follows the content; without dragsByLine the content is returned as it is.
 */
#include "ui/recording/pill_view.h"

#include <algorithm>

#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;

Rect PillView::handleFrame(Size size) {
    // Content of 330 by 90 gives a handle of 290 by 40; content narrower than the stop button
    // gives a width of 0, not a negative one.
    return {{0, 0}, {std::max(size.width - stopButtonWidth, 0.0), std::min(size.height, handleHeight)}};
}

View PillView::body() const {
    if (!dragsByLine) return content;

    // With no distance to go, the gesture's first report is the press itself.
    DragGesture gesture{
        .minimumDistance = 0,
        .onChanged =
            [onPointer = onPointer](const DragValue& value) {
                if (onPointer) onPointer(value.location);
            },
        .onEnded =
            [onRelease = onRelease](const DragValue&) {
                if (onRelease) onRelease();
            },
    };
    View handle = GeometryReader([gesture, open = open](Size size) {
        const Rect frame = handleFrame(size);
        return ColorView(Color::clear())
            .frame(frame.width(), frame.height())
            .contentShape(Rectangle())
            .onDrag(gesture)
            .accessibilityElement(AccessibilityChildren::ignore)
            .accessibilityLabel("Відкрити Tovira")
            .accessibilityAddTraits(AccessibilityTraits::button)
            .accessibilityAction(open)
            .identifier("pill.handle");
    });
    return content.overlay(handle, Alignment::topLeading());
}

}  // namespace tovira
