#pragma once

#include <optional>

#include "records/processing_phase_metric.h"
#include "records/processing_phase_outcome.h"

namespace tovira {

// The figures of a meeting's processing phases. Nothing here records them;
// loaded figures are repaired at load and written back.
struct ProcessingMetrics {
    std::optional<ProcessingPhaseMetric> speech{};
    std::optional<ProcessingPhaseMetric> summary{};

    // Ends every phase still marked running with `outcome`, its elapsed time
    // dropped (the phase was cut off, so no time is known). True when a phase
    // changed.
    bool closeRunningPhases(ProcessingPhaseOutcome outcome);

    friend bool operator==(const ProcessingMetrics&, const ProcessingMetrics&) = default;
};

}  // namespace tovira
