/*
 * Compares two phase metrics on every field, with engineID going through sameText.
 */
#include "records/processing_phase_metric.h"

#include "records/text_equality.h"

namespace tovira {

bool operator==(const ProcessingPhaseMetric& a, const ProcessingPhaseMetric& b) {
    // Two absent elapsed times are equal, but an absent one differs from 0.0.
    return sameText(a.engineID, b.engineID) && a.startedAt == b.startedAt && a.textRevision == b.textRevision &&
           a.elapsedSeconds == b.elapsedSeconds && a.outcome == b.outcome && a.peakMemoryBytes == b.peakMemoryBytes &&
           a.minHeadroomBytes == b.minHeadroomBytes;
}

}  // namespace tovira
