#include "ui/dictation/overlay_placement.h"

#include <algorithm>

namespace tovira {
namespace {

// A field this high or higher (a whole text view) says too little about
// where the caret is.
constexpr double tallField = 160;
// The pill's room below the caret: an 8-point gap and 44 points of pill.
constexpr double roomBelow = 52;
// How far the panel's edge reaches over the anchor, so that with the inset
// the pill keeps 8 points from it.
constexpr double anchorGap = 10;

kit::Rect rect(const FocusedElement::Rect& r) { return {{r.x, r.y}, {r.width, r.height}}; }

std::optional<kit::Rect> anchorOf(const std::optional<FocusedText>& focus) {
    if (!focus) return std::nullopt;
    if (focus->caret) return rect(*focus->caret);
    if (focus->field && focus->field->height < tallField) return rect(*focus->field);
    return std::nullopt;
}

OverlayPlacement underMouse(const std::vector<OverlayScreen>& screens, kit::Point mouse) {
    kit::Rect visible{};
    if (!screens.empty()) {
        const auto found = std::find_if(screens.begin(), screens.end(),
                                        [&](const OverlayScreen& screen) { return screen.frame.contains(mouse); });
        visible = (found != screens.end() ? *found : screens.front()).visibleFrame;
    }
    return {OverlayAlignment::bottom,
            {visible.midX() - overlayPanelSize.width / 2,
             visible.maxY() - overlayPanelInset - overlayPanelSize.height}};
}

}  // namespace

OverlayPlacement overlayPlacement(const std::optional<FocusedText>& focus, const std::vector<OverlayScreen>& screens,
                                  kit::Point mouse) {
    const std::optional<kit::Rect> anchor = anchorOf(focus);
    if (!anchor || screens.empty()) return underMouse(screens, mouse);
    const auto screen = std::find_if(screens.begin(), screens.end(),
                                     [&](const OverlayScreen& s) { return s.frame.intersects(*anchor); });
    if (screen == screens.end()) return underMouse(screens, mouse);
    const kit::Rect& visible = screen->visibleFrame;

    // The pill's left edge, inside the inset, starts 6 points left of the
    // caret; it stays inside the visible frame, the right edge winning when
    // the frame is too narrow.
    double x = anchor->minX() - 24;
    x = std::max(x, visible.minX() - overlayPanelInset);
    x = std::min(x, visible.maxX() - (overlayPanelSize.width - overlayPanelInset));

    if (visible.maxY() - anchor->maxY() >= roomBelow) {
        return {OverlayAlignment::topLeading, {x, anchor->maxY() - anchorGap}};
    }
    return {OverlayAlignment::bottomLeading, {x, anchor->minY() + anchorGap - overlayPanelSize.height}};
}

}  // namespace tovira
