#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/date.h"
#include "records/processing_phase_outcome.h"

namespace tovira {

// Timing and memory figures of one processing phase.
struct ProcessingPhaseMetric {
    std::string engineID{};  // the model package the phase ran with
    Date startedAt{};
    std::int64_t textRevision = 0;  // the meeting's, when the phase began
    std::optional<double> elapsedSeconds{};
    ProcessingPhaseOutcome outcome = ProcessingPhaseOutcome::running;
    std::optional<std::int64_t> peakMemoryBytes{};
    std::optional<std::int64_t> minHeadroomBytes{};

    friend bool operator==(const ProcessingPhaseMetric& a, const ProcessingPhaseMetric& b);
};

}  // namespace tovira
