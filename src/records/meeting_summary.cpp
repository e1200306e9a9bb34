/*
 * Compares two meeting summaries over all their fields, the texts through the shared text helpers.
 */
#include "records/meeting_summary.h"

#include "records/text_equality.h"

namespace tovira {

bool operator==(const MeetingSummary& a, const MeetingSummary& b) {
    // Point lists must match in order, and an absent overviewPoints differs from an empty one.
    return sameText(a.overview, b.overview) && a.decisions == b.decisions && a.actions == b.actions &&
           a.questions == b.questions && a.textRevision == b.textRevision && a.generatedAt == b.generatedAt &&
           sameText(a.modelID, b.modelID) && a.overviewPoints == b.overviewPoints &&
           a.omittedPointCount == b.omittedPointCount && a.gaps == b.gaps &&
           sameOptionalText(a.meetingType, b.meetingType) && a.editedAt == b.editedAt;
}

}  // namespace tovira
