/*
 * Adapts a floating panel to the pill's interface: placing, showing and hiding are forwarded to
 * the panel, while content goes through a view slot shared with its builder.
 */
#pragma once

#include "ui/qt/qt_keywords.h"

#include <memory>

#include "ui/qt/floating_panel.h"
#include "ui/qt/window_host.h"
#include "ui/recording/pill_panel.h"

namespace tovira {

// The recording pill's window on the desktop: a floating panel, always dark,
// that takes no focus.
class FloatingPillPanel final : public PillPanel {
public:
    explicit FloatingPillPanel(qt::WindowHost& host);

    void setContent(kit::View content) override;
    kit::Size fittingSize() override { return panel_->fittingSize(); }
    bool isVisible() const override { return panel_->isVisible(); }
    kit::Rect frame() const override { return panel_->frame(); }
    void setFrame(const kit::Rect& frame, bool display) override;
    void setOrigin(kit::Point origin) override { panel_->setOrigin(origin); }
    void orderFront() override { panel_->show(); }
    void orderOut() override { panel_->hide(); }

private:
    // Must stay declared before panel_: the constructor copies this pointer into the panel's
    // builder, and members are made in declaration order.
    std::shared_ptr<kit::View> content_ = std::make_shared<kit::View>();
    std::unique_ptr<qt::FloatingPanel> panel_;
};

}  // namespace tovira
