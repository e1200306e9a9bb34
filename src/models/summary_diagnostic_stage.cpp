/*
 * Maps the stages of a summary to stored names and back, and to names for the user. Parsing
 * compares the text with rawValue for each entry of the array of all stages, so a new stage needs
 * a case in both switches and a place in that array.
 */
#include "models/summary_diagnostic_stage.h"

#include "base/localized.h"
#include "models/raw_value.h"

namespace tovira {

std::string_view rawValue(SummaryDiagnosticStage stage) {
    switch (stage) {
    case SummaryDiagnosticStage::summary: return "SUMMARY";
    case SummaryDiagnosticStage::factExtraction: return "EXTRACT";
    case SummaryDiagnosticStage::summaryComposition: return "COMPOSE";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer, which
    // gets an empty name.
    return {};
}

std::optional<SummaryDiagnosticStage> parseSummaryDiagnosticStage(std::string_view raw) {
    return caseWithRawValue(allSummaryDiagnosticStages, raw);
}

std::string displayName(SummaryDiagnosticStage stage) {
    switch (stage) {
    case SummaryDiagnosticStage::summary: return localized("Підсумок");
    case SummaryDiagnosticStage::factExtraction: return localized("Виділення фактів");
    case SummaryDiagnosticStage::summaryComposition: return localized("Формування підсумку");
    }
    return {};
}

}  // namespace tovira
