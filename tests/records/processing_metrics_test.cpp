/*
 * Closing a metrics record gives each phase that is still running the passed outcome and clears
 * its elapsed time; phases that ended earlier or are absent stay untouched. The returned flag says
 * whether anything was changed. Both tests build their phases with one helper and compare whole
 * values, so a stray change in another field shows up as well.
 */
#include "records/processing_metrics.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tovira {
namespace {

using enum ProcessingPhaseOutcome;

ProcessingPhaseMetric phase(ProcessingPhaseOutcome outcome) {
    return ProcessingPhaseMetric{
        .engineID = "engine",
        .startedAt = Date{100},
        .textRevision = 2,
        .elapsedSeconds = 7.5,
        .outcome = outcome,
        .peakMemoryBytes = 1000,
        .minHeadroomBytes = 500,
    };
}

TEST(ProcessingMetrics, ClosingRunningPhasesChangesOnlyThose) {
    ProcessingMetrics metrics{.speech = phase(running), .summary = phase(succeeded)};
    EXPECT_TRUE(metrics.closeRunningPhases(paused));
    ProcessingPhaseMetric closed = phase(paused);
    // The helper fills in 7.5 seconds, which the expected value must lose: a phase closed from
    // outside has no measured end.
    closed.elapsedSeconds.reset();
    EXPECT_EQ(metrics.speech, closed);
    EXPECT_EQ(metrics.summary, phase(succeeded));

    ProcessingMetrics both{.speech = phase(running), .summary = phase(running)};
    EXPECT_TRUE(both.closeRunningPhases(cancelled));
    EXPECT_EQ(both.speech->outcome, cancelled);
    EXPECT_EQ(both.summary->outcome, cancelled);
    EXPECT_FALSE(both.summary->elapsedSeconds);
}

TEST(ProcessingMetrics, NothingRunningChangesNothing) {
    const std::vector<ProcessingMetrics> cases = {
        {},
        {.speech = phase(succeeded), .summary = std::nullopt},
        {.speech = std::nullopt, .summary = phase(failed)},
        {.speech = phase(paused), .summary = phase(cancelled)},
    };
    for (const ProcessingMetrics& original : cases) {
        ProcessingMetrics metrics = original;
        EXPECT_FALSE(metrics.closeRunningPhases(paused));
        EXPECT_EQ(metrics, original);
    }
}

}  // namespace
}  // namespace tovira
