#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/signal.h"
#include "ui/kit/geometry.h"
#include "ui/kit/view.h"
#include "ui/qt/floating_panel.h"
#include "ui/qt/window_host.h"
#include "ui/recording/main_window_handle.h"
#include "ui/recording/pill_panel.h"

class QWidget;

namespace tovira::qt {

// The floating pill's window: a floating panel that is always dark, sized
// and placed by its controller, whose handle does its own dragging.
class PillWindow final : public PillPanel {
public:
    explicit PillWindow(WindowHost& host);
    ~PillWindow() override;

    void setContent(kit::View content) override;
    kit::Size fittingSize() override;
    bool isVisible() const override;
    kit::Rect frame() const override;
    void setFrame(const kit::Rect& frame, bool display) override;
    void setOrigin(kit::Point origin) override;
    void orderFront() override;
    void orderOut() override;

    FloatingPanel& panel() { return *panel_; }

private:
    kit::View content_;
    std::unique_ptr<FloatingPanel> panel_;
};

// The visible frames of the screens (without panels and docks), the primary
// screen first, in the desktop's coordinates.
std::vector<kit::Rect> pillScreens();

// A top-level window of the host as the pill sees the main window: shown or
// not, minimized or not, and whether it is out of sight: kept there by the
// window manager (minimized, shaded or on another workspace:
// `_NET_WM_STATE_HIDDEN` and `_NET_WM_DESKTOP` on X11) or covered all over
// by the windows above it. `changed` tells of every event that may have
// changed that: the window shown, hidden, closed, minimized or restored,
// its window-manager state changed, covered or uncovered, the application
// hidden or shown. Main thread only.
class HostedMainWindow final : public MainWindowHandle {
public:
    explicit HostedMainWindow(QWidget& window);
    ~HostedMainWindow() override;

    bool isVisible() const override;
    bool isMiniaturized() const override;
    bool isOccludedVisible() const override;
    void deminiaturize() override;
    void makeKeyAndOrderFront() override;

    // Whether it stands for `window`.
    bool isWindow(const QWidget& window) const;

    Signal<> changed;

    struct Watch;

private:
    std::unique_ptr<Watch> watch_;
};

}  // namespace tovira::qt
