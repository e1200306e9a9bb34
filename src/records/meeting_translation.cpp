/*
 * Decides whether two translations are equal, revision and generation time included.
 */
#include "records/meeting_translation.h"

#include "records/text_equality.h"

namespace tovira {

// The comparison is written out, so a field added to the struct is ignored until it is added here.
bool operator==(const MeetingTranslation& a, const MeetingTranslation& b) {
    return sameText(a.sourceKind, b.sourceKind) && sameText(a.sourceLanguage, b.sourceLanguage) &&
           sameText(a.targetLanguage, b.targetLanguage) && sameText(a.text, b.text) &&
           a.textRevision == b.textRevision && sameOptionalText(a.sourceText, b.sourceText) &&
           a.generatedAt == b.generatedAt;
}

}  // namespace tovira
