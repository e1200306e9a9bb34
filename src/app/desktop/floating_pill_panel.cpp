/*
 * Shows the pill's content through a builder that reads a shared view slot, so new content means a
 * write to that slot and a rebuild.
 */
#include "app/desktop/floating_pill_panel.h"

namespace tovira {

FloatingPillPanel::FloatingPillPanel(qt::WindowHost& host)
    : panel_(std::make_unique<qt::FloatingPanel>(host, [content = content_] { return *content; },
                                                 qt::FloatingPanelOptions{.draggable = false,
                                                                          .colorScheme = kit::ColorScheme::dark,
                                                                          .sizesToContent = false})) {}

void FloatingPillPanel::setContent(kit::View content) {
    *content_ = std::move(content);
    // The builder stays the same when the slot changes, so the tree is marked for building before
    // the update.
    panel_->view().tree().setNeedsBuild();
    panel_->view().updateNow();
}

void FloatingPillPanel::setFrame(const kit::Rect& frame, bool display) {
    panel_->setFrame(frame);
    if (display) panel_->view().updateNow();
}

}  // namespace tovira
