/*
 * Sets the id before the page, so page observers find the new meeting.
 */
#include "app/meeting_selection.h"

namespace tovira {

void MeetingSelection::setID(std::optional<Uuid> id) {
    const bool chosen = id.has_value();
    id_.set(std::move(id));
    if (chosen && *page_ != Page::meeting) setPage(Page::meeting);
}

}  // namespace tovira
