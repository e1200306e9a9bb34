#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// Which stage of a summary was running when it failed.
enum class SummaryDiagnosticStage { summary, factExtraction, summaryComposition };

inline constexpr std::array<SummaryDiagnosticStage, 3> allSummaryDiagnosticStages = {
    SummaryDiagnosticStage::summary, SummaryDiagnosticStage::factExtraction,
    SummaryDiagnosticStage::summaryComposition};

// The stored and printed name: "SUMMARY", "EXTRACT", "COMPOSE".
std::string_view rawValue(SummaryDiagnosticStage stage);
// The stage of a stored name; any other text gives none.
std::optional<SummaryDiagnosticStage> parseSummaryDiagnosticStage(std::string_view raw);
// The stage's name for the user ("Підсумок"), localized.
std::string displayName(SummaryDiagnosticStage stage);

}  // namespace tovira
