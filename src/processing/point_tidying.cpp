/*
 * Gives a point's wording its final repair and judges whether a next step is worth keeping.
 * tidyPointText removes unsupported day mentions first, because that removal can leave gaps and
 * empty brackets for the later steps to close.
 */
#include "processing/point_tidying.h"

#include "base/regex.h"
#include "base/text.h"
#include "processing/answer_text.h"
#include "processing/point_classifiers.h"
#include "processing/point_rewriting_rules.h"
#include "processing/split_words.h"

namespace tovira {
namespace {

const Regex& emptyBrackets() {
    static const Regex pattern(R"re(\s*\(\s*\))re");
    return pattern;
}

}  // namespace

SummaryPoint tidyPointText(SummaryPoint point, const std::vector<TranscriptSegment>& segments) {
    point = dropUnsupportedDayMentions(std::move(point), segments);
    // Every blank run ends as one blank, so bounding the runs first changes nothing.
    std::string text = emptyBrackets().replacingAll(boundedWhitespaceRuns(point.text), "");
    while (text.find("  ") != std::string::npos) text = replacingAll(text, "  ", " ");
    // Blanks are single by now, so one pass is enough to close the gap before a mark.
    text = replacingAll(text, " .", ".");
    text = replacingAll(text, " ,", ",");
    point.text = Text::trimmingWhitespaceAndNewlines(text);
    return point;
}

bool isVagueAction(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments) {
    // The word count comes first and spares short wordings the transcript check.
    if (splitWords(point.text).size() < 2) return true;
    return sentDuringCall(point, segments);
}

}  // namespace tovira
