/*
 * Closes the phases left running, in place.
 */
#include "records/processing_metrics.h"

namespace tovira {

bool ProcessingMetrics::closeRunningPhases(ProcessingPhaseOutcome outcome) {
    bool changed = false;
    for (std::optional<ProcessingPhaseMetric>* phase : {&speech, &summary}) {
        // The emptiness check comes first because it guards the dereference; ended phases keep
        // their outcome and time.
        if (!*phase || (*phase)->outcome != ProcessingPhaseOutcome::running) continue;
        (*phase)->outcome = outcome;
        (*phase)->elapsedSeconds.reset();
        changed = true;
    }
    return changed;
}

}  // namespace tovira
