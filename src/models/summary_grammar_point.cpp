/*
 * Converts grammar points to stored names and back; parsing searches the array of all points
 * through rawValue, so each name is spelled once and both directions agree.
 */
#include "models/summary_grammar_point.h"

#include "models/raw_value.h"

namespace tovira {

std::string_view rawValue(SummaryGrammarPoint point) {
    switch (point) {
    case SummaryGrammarPoint::initialization: return "INIT";
    case SummaryGrammarPoint::state: return "STATE";
    case SummaryGrammarPoint::stop: return "STOP";
    }
    return {};
}

std::optional<SummaryGrammarPoint> parseSummaryGrammarPoint(std::string_view raw) {
    return caseWithRawValue(allSummaryGrammarPoints, raw);
}

}  // namespace tovira
