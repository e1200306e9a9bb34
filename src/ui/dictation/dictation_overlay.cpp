/*
 * Shows the live dictation pill in a floating panel. The pill's view is built once and reads the
 * controller through a reference, so the controller must outlive the overlay. Each show computes
 * the placement anew from the focused field, the screens and the pointer, then updates the panel
 * and raises it.
 */
#include "ui/dictation/dictation_overlay.h"

#include "ui/dictation/dictation_indicator.h"
#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;

View LiveDictationIndicator::body(ViewContext& context) const {
    const DictationController& controller = dictation.get();
    return DictationIndicator{.phase = context.watch(controller.phase()),
                              .level = context.watch(controller.level()),
                              .isFirstLoad = !context.watch(controller.isModelLoaded())};
}

DictationOverlay::DictationOverlay(std::unique_ptr<OverlayPanel> panel, const DictationController& dictation,
                                   Desktop desktop)
    : panel_(std::move(panel)), content_(LiveDictationIndicator{dictation}), desktop_(std::move(desktop)) {}

void DictationOverlay::showOverlay(const std::optional<FocusedText>& field) {
    const std::vector<OverlayScreen> screens = desktop_.screens ? desktop_.screens() : std::vector<OverlayScreen>{};
    const Point pointer = desktop_.pointer ? desktop_.pointer() : Point{};
    const OverlayPlacement placement = overlayPlacement(field, screens, pointer);
    // The alignment must match the computed origin. For a caret bottom at y 300 the panel starts
    // at 290, and top alignment with the 18-point inset puts the pill at 308; bottom alignment
    // there would drop it to the far end of the 150-point panel.
    Alignment alignment = Alignment::bottom();
    if (placement.alignment == OverlayAlignment::topLeading) alignment = Alignment::topLeading();
    if (placement.alignment == OverlayAlignment::bottomLeading) alignment = Alignment::bottomLeading();
    panel_->setContent(content_.padding(overlayPanelInset)
                           .frame({.width = overlayPanelSize.width, .height = overlayPanelSize.height,
                                   .alignment = alignment}));
    panel_->setOrigin(placement.origin);
    // Raised last, so the panel appears with its new content and position already set.
    panel_->orderFront();
}

}  // namespace tovira
