#pragma once

#include <optional>
#include <string>

#include "models/summary_diagnostic_stage.h"
#include "models/summary_failure_code.h"
#include "models/summary_grammar_point.h"

namespace tovira {

// In which stage and on which check a summary failed; its code text is what
// support recognises.
struct SummaryDiagnostic {
    SummaryFailureCode code = SummaryFailureCode::format;
    SummaryDiagnosticStage stage = SummaryDiagnosticStage::summary;
    std::optional<SummaryGrammarPoint> grammarPoint;

    friend bool operator==(const SummaryDiagnostic&, const SummaryDiagnostic&) = default;

    // "SUM-", the stage's name, "-", the code's name, and "-" with the grammar
    // point's name when there is one: "SUM-EXTRACT-GRAMMAR-STOP".
    std::string codeText() const;
    // What the user reads: the stage, the code's sentence, that the recording
    // and its text are kept, and the code text.
    std::string message() const;
};

}  // namespace tovira
