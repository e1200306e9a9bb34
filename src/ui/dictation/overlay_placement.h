#pragma once

#include <optional>
#include <vector>

#include "dictation/focused_text.h"
#include "ui/kit/geometry.h"

namespace tovira {

// A screen as the desktop lays it out: its whole frame and the part that
// panels and docks leave free, in global coordinates with the origin at the
// top left of the primary screen, y growing downwards.
struct OverlayScreen {
    kit::Rect frame;
    kit::Rect visibleFrame;
};

enum class OverlayAlignment { topLeading, bottomLeading, bottom };

// Where the overlay's panel goes and how the pill sits inside it.
struct OverlayPlacement {
    OverlayAlignment alignment = OverlayAlignment::bottom;
    // The panel's top-left corner, in the screens' coordinates.
    kit::Point origin;

    friend bool operator==(const OverlayPlacement&, const OverlayPlacement&) = default;
};

// The panel is this big; the pill sits inside it with this inset.
inline constexpr kit::Size overlayPanelSize{420, 150};
inline constexpr double overlayPanelInset = 18;

// Next to the caret (or a short focused field) when it lies on a screen:
// below it when there is room, else above; otherwise at the bottom centre of
// the screen under the mouse pointer. `screens` are in the desktop's order,
// the primary first; everything, `focus` included, is in the same top-left
// coordinates.
OverlayPlacement overlayPlacement(const std::optional<FocusedText>& focus, const std::vector<OverlayScreen>& screens,
                                  kit::Point mouse);

}  // namespace tovira
