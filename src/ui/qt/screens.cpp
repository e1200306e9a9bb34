/*
 * Lists the desktop's screens for the kit, with Qt's integer rectangles turned into doubles.
 */
#include "ui/qt/screens.h"

#include "ui/qt/qt_keywords.h"

#include <QGuiApplication>
#include <QScreen>

namespace tovira::qt {

namespace {

kit::Rect kitRect(const QRect& r) { return {{double(r.x()), double(r.y())}, {double(r.width()), double(r.height())}}; }

}  // namespace

std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) areas.push_back({kitRect(primary->geometry()), kitRect(primary->availableGeometry())});
    for (QScreen* screen : QGuiApplication::screens()) {
        // The primary screen is already in front and must not appear twice; when there is none,
        // every screen passes this test.
        if (screen != primary) areas.push_back({kitRect(screen->geometry()), kitRect(screen->availableGeometry())});
    }
    return areas;
}

}  // namespace tovira::qt
