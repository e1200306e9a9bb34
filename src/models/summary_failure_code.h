#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "models/summary_grammar_point.h"

namespace tovira {

// Which check of a summary failed. Stored by its upper-case name (a meeting's
// summary attempt keeps it as "FACTS", for example).
enum class SummaryFailureCode {
    format,
    grammar,
    sourceFacts,
    sourceReferences,
    sourceNumbers,
    sourceDates,
    empty,
    generationLimit,
};

inline constexpr std::array<SummaryFailureCode, 8> allSummaryFailureCodes = {
    SummaryFailureCode::format,        SummaryFailureCode::grammar,
    SummaryFailureCode::sourceFacts,   SummaryFailureCode::sourceReferences,
    SummaryFailureCode::sourceNumbers, SummaryFailureCode::sourceDates,
    SummaryFailureCode::empty,         SummaryFailureCode::generationLimit};

// The stored and printed name: "FORMAT", "GRAMMAR", "FACTS", "REFERENCES",
// "NUMBERS", "DATES", "EMPTY", "LIMIT".
std::string_view rawValue(SummaryFailureCode code);
// The code of a stored name, exactly as written; "facts" or "sourceFacts" give none.
std::optional<SummaryFailureCode> parseSummaryFailureCode(std::string_view raw);
// The sentence that tells the user what went wrong, localized. Only `grammar`
// says more when it knows where generation broke down.
std::string sentence(SummaryFailureCode code, std::optional<SummaryGrammarPoint> grammarPoint = std::nullopt);

}  // namespace tovira
