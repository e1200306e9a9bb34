#pragma once

#include "ui/qt/qt_keywords.h"

#include <QImage>

#include <functional>
#include <optional>

#include "ui/kit/drawing_list.h"
#include "ui/kit/environment.h"
#include "ui/kit/view.h"
#include "ui/qt/host_resources.h"

namespace tovira::qt {

// A drawing list painted into an image of `size` points at `pixelRatio`,
// over `background` (transparent without one).
QImage renderDrawing(DrawingPainter& painter, const kit::DrawingList& list, kit::Size size, double pixelRatio = 1,
                     std::optional<kit::Rgba> background = std::nullopt);

// A view laid out at `size` (its own ideal size without one) in
// `environment` and painted as a window would paint it, for the status icon
// and for looking at views without a display.
QImage renderView(HostResources& host, std::function<kit::View()> root, std::optional<kit::Size> size,
                  kit::EnvironmentValues environment = {}, double pixelRatio = 1,
                  std::optional<kit::Rgba> background = std::nullopt);

}  // namespace tovira::qt
