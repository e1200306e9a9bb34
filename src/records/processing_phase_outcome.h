#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace tovira {

// How a processing phase ended. Stored by its case name.
enum class ProcessingPhaseOutcome { running, succeeded, failed, cancelled, paused };

std::string_view storedName(ProcessingPhaseOutcome outcome);
// The outcome stored under `name`, exactly as written; none for any other text.
std::optional<ProcessingPhaseOutcome> processingPhaseOutcomeNamed(std::string_view name);

}  // namespace tovira

template <>
struct std::hash<tovira::ProcessingPhaseOutcome> {
    std::size_t operator()(tovira::ProcessingPhaseOutcome outcome) const noexcept {
        return std::hash<std::string_view>{}(tovira::storedName(outcome));
    }
};
