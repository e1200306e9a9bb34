/*
 * Compares two attempts field by field, texts through the text_equality helpers and the rest with
 * plain ==.
 */
#include "records/summary_attempt_snapshot.h"

#include "records/text_equality.h"

namespace tovira {

// Written by hand, so a field added to the struct takes no part in equality until it is added
// here.
bool operator==(const SummaryAttemptSnapshot& a, const SummaryAttemptSnapshot& b) {
    return sameText(a.appVersion, b.appVersion) && sameText(a.appBuildNumber, b.appBuildNumber) &&
           sameText(a.appBuildIdentifier, b.appBuildIdentifier) && sameText(a.appBuiltAtUTC, b.appBuiltAtUTC) &&
           sameText(a.summaryModelID, b.summaryModelID) && sameOptionalText(a.speechModelID, b.speechModelID) &&
           a.startedAt == b.startedAt && a.textRevision == b.textRevision &&
           sameOptionalText(a.failureCode, b.failureCode);
}

}  // namespace tovira
