#pragma once

#include "ui/qt/qt_keywords.h"

#include <QPainterPath>

#include "ui/kit/path.h"

namespace tovira::qt {

// The kit's outline as a Qt path. Continuous corners are drawn as the
// desktop draws them: the curve starts further along each edge than a
// circular arc of the same radius and eases into it.
QPainterPath toPainterPath(const kit::Path& path);

// A rounded rectangle with continuous corners. Where the rect is too small
// for such corners (a capsule), the corners are circular, as large as fits.
void addContinuousRoundedRect(QPainterPath& path, const QRectF& rect, double radiusX, double radiusY);

}  // namespace tovira::qt
