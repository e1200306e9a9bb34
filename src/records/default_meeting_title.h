#pragma once

#include <string>

#include "base/calendar.h"
#include "base/date.h"

namespace tovira {

// The title a new meeting gets from the moment its recording starts,
// localized: "Зустріч 11 березня · 14:05". The day and month and the hour and
// minutes are arranged as the calendar's locale arranges them (appCalendar()
// for the application), in its time zone.
std::string defaultMeetingTitle(Date date, const Calendar& calendar);

}  // namespace tovira
