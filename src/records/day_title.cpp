/*
 * Names a day by its distance from `now` in calendar days.
 */
#include "records/day_title.h"

#include "base/text.h"

namespace tovira {

std::string dayTitle(Date date, Date now, const Calendar& calendar) {
    const int daysAgo = calendar.daysBetween(date, now);
    if (daysAgo == 0) return "Сьогодні";
    if (daysAgo == 1) return "Вчора";
    // Dates after `now` come here as well, since their distance is negative.
    const bool sameYear = calendar.components(date).year == calendar.components(now).year;
    return Text::capitalizedFirstCharacter(calendar.format(date, sameYear ? "EEEEdMMMM" : "yEEEEdMMMM"));
}

}  // namespace tovira
