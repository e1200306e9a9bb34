/*
 * Rebuilds the pill's content each time it is shown and lays it out inside a panel of fixed size,
 * at the origin and alignment computed from the text field, the screens and the pointer.
 */
#include "dictation/dictation_overlay.h"

#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;

DictationOverlay::DictationOverlay(std::unique_ptr<OverlayPanel> panel, std::function<View()> content,
                                   Desktop desktop)
    : panel_(std::move(panel)), content_(std::move(content)), desktop_(std::move(desktop)) {}

void DictationOverlay::showOverlay(const std::optional<FocusedText>& field) {
    // Either desktop function may be empty; placement then gets no screens or a default point.
    const std::vector<OverlayScreen> screens = desktop_.screens ? desktop_.screens() : std::vector<OverlayScreen>{};
    const Point pointer = desktop_.pointer ? desktop_.pointer() : Point{};
    const OverlayPlacement placement = overlayPlacement(field, screens, pointer);
    Alignment alignment = Alignment::bottom();
    if (placement.alignment == OverlayAlignment::topLeading) alignment = Alignment::topLeading();
    if (placement.alignment == OverlayAlignment::bottomLeading) alignment = Alignment::bottomLeading();
    panel_->setContent(content_()
                           .padding(overlayPanelInset)
                           .frame({.width = overlayPanelSize.width, .height = overlayPanelSize.height,
                                   .alignment = alignment}));
    // Content and origin are set before the panel comes forward, so it does not appear with those
    // of the previous phrase.
    panel_->setOrigin(placement.origin);
    panel_->orderFront();
}

}  // namespace tovira
