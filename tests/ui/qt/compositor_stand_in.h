#pragma once

#include "ui/qt/qt_keywords.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "ui/qt/floating_panel.h"

namespace tovira::qt::testing {

// A program that takes the compositor's selection of the first screen, as a
// compositing manager starting does, and gives it up when it goes. It
// composites nothing: only those who watch the selection see it come.
class CompositorStandIn {
public:
    CompositorStandIn();
    ~CompositorStandIn();
    CompositorStandIn(const CompositorStandIn&) = delete;
    CompositorStandIn& operator=(const CompositorStandIn&) = delete;

private:
    void* connection_;
};

// What the X server shows in `area` of the screen now, once the events
// waiting have been served.
QImage screenArea(const QRect& area);

// A plain window filled with `colour` at `geometry`, shown, for a floating
// panel to lie over as it lies over the user's windows.
std::unique_ptr<QWidget> windowBeneath(const QRect& geometry, QColor colour);

// Where on `panel` to look, in its window's coordinates: `outside` lies in
// its window but outside what it draws, `inside` on its bare surface.
struct OutlineProbe {
    QPoint outside;
    QPoint inside;
    // What lies beneath the panel, and its surface's colour at full strength.
    QRgb beneath = 0;
    QRgb surface = 0;
    // How far the surface may be off in each channel: less than its
    // translucency would darken it.
    int tolerance = 1;
    // The screenshot of the panel and its surroundings, for a person to look at.
    std::filesystem::path shot;
};

// On an X server where nothing composites: the panel shows only its outline
// (`outside` shows what lies beneath) in its surface's colour at full
// strength; a compositor coming gets the whole window back (the clear
// pixels the X server then shows as they are, black), and its going the
// outline again. The screen as it shows the panel first is saved to `shot`.
void expectOutlineThatFollowsTheCompositor(FloatingPanel& panel, const OutlineProbe& probe);

}  // namespace tovira::qt::testing
