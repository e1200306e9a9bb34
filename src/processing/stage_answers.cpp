/*
 * Turns whole model answers into lists of points and filters them against each other.
 * cleanPointList and numberedNotePoints split an answer into lines, strip the markers and let
 * makePoint accept or refuse each one; the first keeps actions, the second points with figures.
 * The remaining functions select from finished points or look for phrases.
 */
#include "processing/stage_answers.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/text.h"
#include "processing/answer_text.h"
#include "processing/point_classifiers.h"
#include "processing/point_lists.h"
#include "processing/point_rewriting_rules.h"
#include "processing/point_text_cleaning.h"
#include "processing/summary_text_parser.h"

namespace tovira {
namespace {

// A step whose owner or deadline the model marks as unknown is no agreement.
constexpr std::array<std::string_view, 7> vagueAssignmentMarkers = {
    "не визнач", "незроблено", "не вказано", "невідомо", "не зазначено", "not specified", "unclear"};

// Measured before makePoint removes citations: "Купити сир" has 10 characters and is skipped,
// while "Купити сир (3:44)" has 17 and goes on.
constexpr std::size_t shortestLine = 12;
constexpr double repeatOverlap = 0.6;
constexpr std::size_t mostCandidates = 5;

bool endsWithSentenceMark(std::string_view text) {
    return text.ends_with(".") || text.ends_with("!") || text.ends_with("?") || text.ends_with("…");
}

}  // namespace

std::vector<SummaryPoint> cleanPointList(std::string_view text, const std::vector<TranscriptSegment>& segments) {
    const std::string source = sourceLower(segments);
    std::vector<SummaryPoint> kept;
    for (const std::string& line : splitLines(text)) {
        // Bold marks go first, since stripListMarker clears just the start of a line and would
        // leave a closing "**".
        const std::string candidate = stripListMarker(trimmingWhitespaceAnd(replacingAll(line, "**", ""), U"#"));
        if (Text::characterCount(candidate) < shortestLine || SummaryTextParser::isNoneAnswer(candidate) ||
            SummaryTextParser::sectionHeader(candidate)) {
            continue;
        }
        // These text tests come before makePoint, which has to search the transcript. The markers
        // are in lower case, hence the lowered copy.
        if (containsAnyOf(Text::lowercased(candidate), vagueAssignmentMarkers)) continue;
        if (isClosingRemark(candidate) || !looksLikeAction(candidate)) continue;

        std::optional<SummaryPoint> point = makePoint(candidate, segments, source);
        if (!point) continue;
        // Compared with the points already kept, so the first of two similar wordings wins.
        const bool repeats = std::any_of(kept.begin(), kept.end(), [&point](const SummaryPoint& earlier) {
            return wordOverlap(earlier.text, point->text) >= repeatOverlap;
        });
        if (repeats) continue;
        if (!point->text.empty() && !endsWithSentenceMark(point->text)) point->text += ".";
        kept.push_back(std::move(*point));
    }
    // Cut after the loop, so the earliest accepted points stay.
    if (kept.size() > mostCandidates) kept.resize(mostCandidates);
    return kept;
}

std::vector<SummaryPoint> numberedNotePoints(const std::vector<std::string>& texts,
                                             const std::vector<TranscriptSegment>& segments) {
    const std::string source = sourceLower(segments);
    const double threshold = openingTalkEnd(segments);

    std::vector<SummaryPoint> points;
    for (const std::string& text : texts) {
        for (const std::string& rawLine : splitLines(text)) {
            const std::string line = stripListMarker(Text::trimmingWhitespaceAndNewlines(rawLine));
            if (line.empty() || SummaryTextParser::sectionHeader(line)) continue;
            std::optional<SummaryPoint> point = makePoint(line, segments, source);
            // The digit is looked for in the cleaned text; one that stood in a citation such as
            // "(3:44)" no longer counts.
            if (!point || !containsDigit(point->text)) continue;
            const std::optional<double> earliest = earliestLineStart(*point, segments);
            // A point that cites no time has no lines and thus no earliest start, so it is dropped
            // here.
            if (earliest && *earliest >= threshold) points.push_back(std::move(*point));
        }
    }
    return points;
}

std::vector<SummaryPoint> dropSimilarPoints(const std::vector<SummaryPoint>& candidates,
                                            const std::vector<SummaryPoint>& existing) {
    std::vector<SummaryPoint> remaining;
    for (const SummaryPoint& candidate : candidates) {
        // Candidates are compared with the existing points, not with each other: two similar new
        // ones both stay.
        const bool repeats = std::any_of(existing.begin(), existing.end(), [&candidate](const SummaryPoint& point) {
            return wordOverlap(point.text, candidate.text) >= repeatOverlap;
        });
        if (!repeats) remaining.push_back(candidate);
    }
    return remaining;
}

std::vector<SummaryPoint> russianPoints(const std::vector<SummaryPoint>& points) {
    std::vector<SummaryPoint> russian;
    std::copy_if(points.begin(), points.end(), std::back_inserter(russian),
                 [](const SummaryPoint& point) { return looksRussian(point.text); });
    return russian;
}

bool containsAnyPhrase(const std::vector<std::string>& phrases, std::string_view text) {
    // A case-sensitive substring search; an empty list of phrases gives false.
    return std::any_of(phrases.begin(), phrases.end(),
                       [text](const std::string& phrase) { return text.find(phrase) != std::string_view::npos; });
}

}  // namespace tovira
