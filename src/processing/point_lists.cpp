/*
 * Compares texts by sets of word stems and uses the result to find the transcript line behind a
 * point, to test a point against its lines, to drop repeats and to append times. The two measures
 * differ in the words they keep: wordOverlap takes those from 3 letters, the search for a line
 * those from 4. The time functions go through attachSourceLines, so a line gets its time by the
 * same rule by which a point gets its source.
 */
#include "processing/point_lists.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "processing/answer_text.h"
#include "processing/point_text_cleaning.h"
#include "processing/split_words.h"
#include "records/time_text.h"

namespace tovira {
namespace {

// Cutting to 5 characters lets inflected forms meet: "meeting" and "meetings" both give "meeti".
// Lengths are in characters, not bytes, as a Cyrillic letter takes two bytes, and a repeated word
// counts once.
std::set<std::string> stems(std::string_view text, std::size_t shortestWord) {
    std::set<std::string> result;
    for (const std::string& word : splitLetterRuns(Text::lowercased(text))) {
        if (Text::characterCount(word) >= shortestWord) result.insert(Text::prefix(word, 5));
    }
    return result;
}

std::set<std::string> overlapStems(std::string_view text) { return stems(text, 3); }
std::set<std::string> lineStems(std::string_view text) { return stems(text, 4); }

std::size_t sharedCount(const std::set<std::string>& a, const std::set<std::string>& b) {
    return static_cast<std::size_t>(
        std::count_if(a.begin(), a.end(), [&b](const std::string& stem) { return b.contains(stem); }));
}

std::vector<std::string> nonEmptyTrimmedLines(std::string_view text) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(text)) {
        std::string trimmed = Text::trimmingWhitespaceAndNewlines(line);
        if (!trimmed.empty()) lines.push_back(std::move(trimmed));
    }
    return lines;
}

}  // namespace

double wordOverlap(std::string_view a, std::string_view b) {
    const std::set<std::string> first = overlapStems(a);
    const std::set<std::string> second = overlapStems(b);
    const std::set<std::string>& smaller = second.size() < first.size() ? second : first;
    // Addresses are compared, not contents, so this is the other set even when both hold the same
    // stems.
    const std::set<std::string>& larger = &smaller == &first ? second : first;
    if (smaller.empty()) return 0;
    // The smaller set is the divisor, so a short text contained in a long one scores 1; with 4 and
    // 10 stems, 3 of them shared, the result is 0.75.
    return static_cast<double>(sharedCount(smaller, larger)) / static_cast<double>(smaller.size());
}

std::vector<SummaryPoint> attachSourceLines(std::vector<SummaryPoint> points,
                                            const std::vector<TranscriptSegment>& segments) {
    if (segments.empty()) return points;
    std::vector<std::set<std::string>> segmentStems;
    segmentStems.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) segmentStems.push_back(lineStems(segment.text));

    for (SummaryPoint& point : points) {
        if (!point.sourceSegmentIDs.empty()) continue;
        const std::set<std::string> pointStems = lineStems(point.text);
        std::size_t best = 0;
        std::size_t bestShared = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const std::size_t shared = sharedCount(pointStems, segmentStems[i]);
            if (shared > bestShared) {
                best = i;
                bestShared = shared;
            }
        }
        // Also covers a point that shares nothing, where best still holds its initial 0 and does
        // not stand for a match.
        if (bestShared < 2) continue;
        point.sourceSegmentIDs = {segments[best].id};
        point.evidenceQuote = segments[best].text;
    }
    return points;
}

bool isSupportedByWindow(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments) {
    const std::vector<TranscriptSegment> lines = pointLines(point, segments);
    if (lines.empty()) return false;
    return wordOverlap(point.text, joinedTexts(contextWindow(lines, segments), " ")) >= 0.25;
}

std::vector<SummaryPoint> dropDuplicatePoints(const std::vector<SummaryPoint>& points) {
    std::vector<SummaryPoint> kept;
    std::vector<std::set<std::int64_t>> keptLines;
    for (const SummaryPoint& point : points) {
        // As sets, the IDs compare equal whatever their order or repetition. keptLines runs
        // parallel to kept, so both must grow together.
        const std::set<std::int64_t> lines(point.sourceSegmentIDs.begin(), point.sourceSegmentIDs.end());
        bool repeats = false;
        if (!lines.empty()) {
            for (std::size_t i = 0; i < kept.size() && !repeats; ++i) {
                repeats = keptLines[i] == lines && wordOverlap(kept[i].text, point.text) >= 0.3;
            }
        }
        if (repeats) continue;
        kept.push_back(point);
        keptLines.push_back(lines);
    }
    return kept;
}

std::string addTimeReference(std::string_view line, std::string_view matchText,
                             const std::vector<TranscriptSegment>& segments) {
    if (containsTimestamp(line)) return std::string(line);
    SummaryPoint probe;
    probe.text = std::string(matchText);
    // The probe has no source lines, so attachSourceLines searches for one; the ID it returns
    // comes from segments, and the lookup below must find it.
    const std::vector<SummaryPoint> attached = attachSourceLines({probe}, segments);
    if (attached.front().sourceSegmentIDs.empty()) return std::string(line);
    const std::int64_t id = attached.front().sourceSegmentIDs.front();
    const auto segment = std::find_if(segments.begin(), segments.end(),
                                      [id](const TranscriptSegment& candidate) { return candidate.id == id; });
    return std::string(line) + " (" + timeText(segment->start) + ")";
}

std::string addTimeReferencesByLine(std::string_view text, std::string_view matchText,
                                    const std::vector<TranscriptSegment>& segments) {
    const std::vector<std::string> lines = nonEmptyTrimmedLines(text);
    const std::vector<std::string> matchLines = nonEmptyTrimmedLines(matchText);
    // Lines are paired by position, so with unequal counts a time could land on the wrong line.
    if (lines.size() != matchLines.size()) return std::string(text);
    std::vector<std::string> referenced;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        referenced.push_back(addTimeReference(lines[i], matchLines[i], segments));
    }
    return joined(referenced, "\n");
}

}  // namespace tovira
