/*
 * Fills a SidebarRow with a fixed symbol, colours and title, passing through the selected state
 * and action.
 */
#include "ui/main/dictations_row.h"

#include "base/localized.h"
#include "ui/main/sidebar_row.h"
#include "ui/style/palette.h"

namespace tovira {

std::optional<std::string> DictationsRow::detail(std::int64_t today) {
    // A count of zero or less gives no detail, so the row never reads as zero for today.
    if (today < 1) return std::nullopt;
    return localized("%lld сьогодні", today);
}

kit::View DictationsRow::body() const {
    return SidebarRow{.symbol = "pencil.line",
                      .tint = Palette::dictationInk,
                      .tile = Palette::dictationSoft,
                      .title = "Диктовки",
                      .detail = detail(today),
                      .selected = selected,
                      .select = select};
}

}  // namespace tovira
