/*
 * Builds the Today entry as a SidebarRow with a fixed symbol, colours and title, leaving selection
 * and clicks to that row.
 */
#include "ui/main/today_row.h"

#include "ui/main/sidebar_row.h"
#include "ui/style/palette.h"

namespace tovira {

kit::View TodayRow::body() const {
    return SidebarRow{.symbol = "sun.max",
                      .tint = Palette::onAccent,
                      .tile = Palette::accent,
                      .title = "Сьогодні",
                      .selected = selected,
                      .select = select};
}

}  // namespace tovira
