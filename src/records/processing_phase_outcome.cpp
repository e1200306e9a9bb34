/*
 * Maps phase outcomes to their stored names and back through one table, so both directions agree.
 */
#include "records/processing_phase_outcome.h"

#include <array>
#include <utility>

namespace tovira {
namespace {

using enum ProcessingPhaseOutcome;

// A new outcome needs a row here, or it gets an empty stored name.
constexpr std::array<std::pair<ProcessingPhaseOutcome, std::string_view>, 5> names{{
    {running, "running"},
    {succeeded, "succeeded"},
    {failed, "failed"},
    {cancelled, "cancelled"},
    {paused, "paused"},
}};

}  // namespace

std::string_view storedName(ProcessingPhaseOutcome outcome) {
    for (const auto& [each, name] : names) {
        if (each == outcome) return name;
    }
    // Reached only by a value without a row; the empty name reads back as none.
    return {};
}

std::optional<ProcessingPhaseOutcome> processingPhaseOutcomeNamed(std::string_view name) {
    for (const auto& [outcome, each] : names) {
        if (each == name) return outcome;
    }
    return std::nullopt;
}

}  // namespace tovira
