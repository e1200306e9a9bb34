/*
 * Decides whether two checkpoints are equal, covering every field of the struct.
 */
#include "records/summary_checkpoint.h"

#include "records/text_equality.h"

namespace tovira {

bool operator==(const SummaryCheckpoint& a, const SummaryCheckpoint& b) {
    // The draft and gaps compare element by element, so the same points in another order make the
    // checkpoints unequal.
    return sameText(a.engineID, b.engineID) && a.textRevision == b.textRevision &&
           sameText(a.chunkFingerprint, b.chunkFingerprint) && a.chunkCount == b.chunkCount &&
           a.nextChunk == b.nextChunk && a.draft == b.draft && a.gaps == b.gaps &&
           a.omittedPointCount == b.omittedPointCount && sameOptionalTextList(a.notes, b.notes);
}

}  // namespace tovira
