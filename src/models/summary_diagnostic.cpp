/*
 * Formats a summary failure as a short code and as a user message that carries the same code.
 */
#include "models/summary_diagnostic.h"

#include "base/localized.h"

namespace tovira {

std::string SummaryDiagnostic::codeText() const {
    std::string text = "SUM-";
    text += rawValue(stage);
    text += '-';
    text += rawValue(code);
    // The point is appended whatever the code is. Stage summaryComposition with code sourceDates
    // and no point gives "SUM-COMPOSE-DATES".
    if (grammarPoint) {
        text += '-';
        text += rawValue(*grammarPoint);
    }
    return text;
}

std::string SummaryDiagnostic::message() const {
    return localized("%@: %@ Підсумок не оновлено, запис і текст збережено. Код: %@.", displayName(stage),
                     sentence(code, grammarPoint), codeText());
}

}  // namespace tovira
