#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/signal.h"
#include "ui/kit/geometry.h"
#include "ui/kit/view.h"
#include "ui/qt/view_widget.h"
#include "ui/qt/window_host.h"

namespace tovira::qt {

struct FloatingPanelOptions {
    // The panel moves when its background is dragged.
    bool draggable = true;
    // Clicks pass through the panel to what lies beneath it.
    bool clickThrough = false;
    // A look of its own, whatever the application's.
    std::optional<kit::ColorScheme> colorScheme = std::nullopt;
    // The panel takes its content's ideal size and follows it.
    bool sizesToContent = true;
    // Under XWayland the panel is left to no window manager. Weston's frames
    // every managed X window with a shadow of its rectangle, which around a
    // rounded surface shows as a box, and places it where it likes; an
    // unmanaged window is drawn as it is, where it is, above the others.
    // Only for a panel that never takes the keyboard.
    bool unmanagedUnderXWayland = false;
};

// A window that floats over every other: frameless with a clear background
// (its views draw their own surface and shadow), above other windows, on
// every workspace, left out of task bars and window lists, never taking the
// keyboard focus nor activating the application, even when clicked; it can
// be dragged by its background and can let clicks pass through. Where no
// compositing manager runs (the X server then shows its clear pixels black),
// it is cut to the outline of what its views draw and filled opaque behind
// them, and it follows a compositor coming and going. Frames are in the
// desktop's coordinates, origin at the top left. Main thread only.
class FloatingPanel {
public:
    FloatingPanel(WindowHost& host, std::function<kit::View()> content, FloatingPanelOptions options = {});
    ~FloatingPanel();
    FloatingPanel(const FloatingPanel&) = delete;
    FloatingPanel& operator=(const FloatingPanel&) = delete;

    void show();
    void hide();
    bool isVisible() const;

    kit::Rect frame() const;
    // The window covers all of `frame`, its edges rounded outwards.
    void setFrame(const kit::Rect& frame);
    void setOrigin(kit::Point origin);
    // The size the content chooses.
    kit::Size fittingSize() { return view_->fittingSize(); }

    void setClickThrough(bool clickThrough);
    bool isClickThrough() const { return clickThrough_; }

    // A drag of the background moved the panel; `frame` is where it is now.
    Signal<> dragEnded;

    ViewWidget& view() { return *view_; }
    // Whether a compositing manager shows the panel's translucency.
    bool isComposited() const;

private:
    struct Outline;
    void applyInputTransparency();

    WindowHost& host_;
    std::optional<kit::ColorScheme> colorScheme_;
    std::unique_ptr<ViewWidget> view_;
    bool clickThrough_;
    std::vector<Connection> connections_;
    std::unique_ptr<Outline> outline_;
};

}  // namespace tovira::qt
