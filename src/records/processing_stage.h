#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// Where a meeting stands. Stored by its case name.
enum class ProcessingStage {
    recording,               // is being recorded
    interrupted,             // its recording ended without a regular stop
    saved,                   // recorded and saved, not yet processed
    waitingForSpeechModel,   // waits for the speech model package
    transcribing,
    waitingForSummaryModel,  // waits for the summary model package
    summarizing,
    processingPaused,        // processing was cut off and resumes it
    ready,                   // has its conversation and summary
    cancelled,               // processing was cancelled
    failed,                  // errorMessage says why
};

std::string_view storedName(ProcessingStage stage);
// The stage stored under `name`, exactly as written ("Recording" is none).
std::optional<ProcessingStage> processingStageNamed(std::string_view name);

// The stage as lists and pages show it, localized.
std::string displayText(ProcessingStage stage);
// Whether a model works on the meeting: transcribing or summarizing.
bool isProcessing(ProcessingStage stage);

}  // namespace tovira

template <>
struct std::hash<tovira::ProcessingStage> {
    std::size_t operator()(tovira::ProcessingStage stage) const noexcept {
        return std::hash<std::string_view>{}(tovira::storedName(stage));
    }
};
