#pragma once

#include <optional>

#include "base/calendar.h"
#include "base/uuid.h"
#include "records/meeting.h"
#include "ui/main/meeting_list_content.h"

namespace tovira {

// The status a meeting's row shows, given the meeting the processing queue
// works on now (`currentID`). The detail line's time is in `calendar`.
MeetingListContent::Status rowStatus(const Meeting& meeting, const std::optional<Uuid>& currentID,
                                     const Calendar& calendar);
// The same in the application's calendar.
MeetingListContent::Status rowStatus(const Meeting& meeting, const std::optional<Uuid>& currentID);

}  // namespace tovira
