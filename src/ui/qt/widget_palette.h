#pragma once

#include "ui/qt/qt_keywords.h"

#include <QPalette>

#include "ui/kit/color.h"

namespace tovira::qt {

// The colours of the native widgets the views use (text fields, menus,
// alerts, the save dialog) in a light or a dark appearance, close to the
// application's paper and ink so they sit well among the drawn views. With
// increased contrast, placeholder and disabled text are the views' own
// secondary text of that contrast.
QPalette widgetPalette(kit::ColorScheme scheme, kit::ColorSchemeContrast contrast = kit::ColorSchemeContrast::standard);

}  // namespace tovira::qt
