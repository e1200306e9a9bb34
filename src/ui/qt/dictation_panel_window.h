#pragma once

#include <memory>

#include "ui/dictation/overlay_panel.h"
#include "ui/kit/view.h"
#include "ui/qt/floating_panel.h"
#include "ui/qt/window_host.h"

namespace tovira::qt {

// The dictation pill's floating window: 420 by 150 points, dark, taking no
// focus, with every click passing through to the application beneath.
class DictationPanelWindow final : public OverlayPanel {
public:
    explicit DictationPanelWindow(WindowHost& host);
    ~DictationPanelWindow() override;

    void setContent(kit::View content) override;
    bool isVisible() const override;
    void setOrigin(kit::Point origin) override;
    void orderFront() override;
    void orderOut() override;

    FloatingPanel& panel() { return *panel_; }

private:
    kit::View content_;
    std::unique_ptr<FloatingPanel> panel_;
};

}  // namespace tovira::qt
