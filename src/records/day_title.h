#pragma once

#include <string>

#include "base/calendar.h"
#include "base/date.h"

namespace tovira {

// The heading of the calendar day that holds `date`, seen at `now`:
// "Сьогодні", "Вчора", else the weekday, day and month ("Середа, 11 березня"),
// with the year when it is not the year of `now`; the first character is
// upper-cased. "Сьогодні" and "Вчора" are shown as written in every locale.
// Days and their arrangement follow `calendar` (appCalendar() for the
// application).
std::string dayTitle(Date date, Date now, const Calendar& calendar);

}  // namespace tovira
