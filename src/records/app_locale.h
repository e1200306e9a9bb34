#pragma once

#include <string>

#include "base/calendar.h"
#include "base/localized.h"

namespace tovira {

// The locale every date, size and label text of the application follows, as
// an ICU locale id. Ukrainian ("uk_UA") unless the interface runs in English;
// then the user's own locale when its language is English, so an English user
// keeps their region's conventions, else "en_US". Computed afresh at each use.
//
// The interface runs in English when the string table in use is English and
// holds translations. The user's locale is the first set one of LC_ALL,
// LC_TIME and LANG, without its codeset or modifier ("en_GB.UTF-8" is
// "en_GB").
std::string appLocale(const Localized& strings, const Localized::Environment& environment);
// The same for the process: Localized::current() and the process environment.
std::string appLocale();

// The calendar the display texts use: appLocale() in the system's time zone.
Calendar appCalendar();

}  // namespace tovira
