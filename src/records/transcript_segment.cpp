/*
 * Compares segments field by field: ids and times exactly, text and speaker by canonical
 * equivalence.
 */
#include "records/transcript_segment.h"

#include "records/text_equality.h"

namespace tovira {

bool operator==(const TranscriptSegment& a, const TranscriptSegment& b) {
    return a.id == b.id && a.start == b.start && a.end == b.end && sameText(a.text, b.text) &&
           sameOptionalText(a.speaker, b.speaker);
}

}  // namespace tovira
