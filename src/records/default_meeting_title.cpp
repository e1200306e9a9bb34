#include "records/default_meeting_title.h"

#include "base/localized.h"

namespace tovira {

std::string defaultMeetingTitle(Date date, const Calendar& calendar) {
    // "j" is the locale's own hour cycle, with its day-period marker where it
    // uses one.
    return localized("Зустріч %@ · %@", calendar.format(date, "dMMMM"), calendar.format(date, "jmm"));
}

}  // namespace tovira
