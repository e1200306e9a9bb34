/*
 * Shows the dictation content in a floating panel of fixed size that fetches the view through a
 * callback instead of being handed it. So setContent stores the new view first, and only then
 * marks the tree for building and updates it at once.
 */
#include "ui/qt/dictation_panel_window.h"

#include "ui/qt/qt_keywords.h"

#include <QWidget>

namespace tovira::qt {

DictationPanelWindow::DictationPanelWindow(WindowHost& host)
    : panel_(std::make_unique<FloatingPanel>(host, [this] { return content_; },
                                             FloatingPanelOptions{.draggable = false,
                                                                  .clickThrough = true,
                                                                  .colorScheme = kit::ColorScheme::dark,
                                                                  .sizesToContent = false})) {
    panel_->view().setWindowTitle(QStringLiteral("Tovira"));
    panel_->setFrame({{0, 0}, {420, 150}});
}

// The panel goes before content_, which its callback reads through this object.
DictationPanelWindow::~DictationPanelWindow() { panel_.reset(); }

void DictationPanelWindow::setContent(kit::View content) {
    content_ = std::move(content);
    panel_->view().tree().setNeedsBuild();
    panel_->view().updateNow();
}

bool DictationPanelWindow::isVisible() const { return panel_->isVisible(); }

void DictationPanelWindow::setOrigin(kit::Point origin) { panel_->setOrigin(origin); }

void DictationPanelWindow::orderFront() {
    panel_->show();
    panel_->view().raise();
}

void DictationPanelWindow::orderOut() { panel_->hide(); }

}  // namespace tovira::qt
