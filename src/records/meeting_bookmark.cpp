/*
 * Compares two bookmarks member by member, with the titles judged by sameText.
 */
#include "records/meeting_bookmark.h"

#include "records/text_equality.h"

namespace tovira {

bool operator==(const MeetingBookmark& a, const MeetingBookmark& b) {
    return a.id == b.id && a.time == b.time && sameText(a.title, b.title);
}

}  // namespace tovira
