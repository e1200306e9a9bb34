#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira {

// Measures and list operations for merging summary points from several
// answers. `segments` is always the whole transcript, in transcript order.

// How much two texts say the same, from 0 to 1: the overlap coefficient of
// the sets of stems (first 5 letters) of their words of at least 3 letters.
// Digits and apostrophes separate words.
double wordOverlap(std::string_view a, std::string_view b);

// The points in the same order; each one without source lines gets the
// transcript line that shares the most stems (first 5 letters of words of at
// least 4 letters) with its text, the earliest among equals, when it shares
// at least 2. Points that have source lines are left alone.
std::vector<SummaryPoint> attachSourceLines(std::vector<SummaryPoint> points,
                                            const std::vector<TranscriptSegment>& segments);

// Whether the point's text has a word overlap of at least 0.25 with the
// lines it rests on, widened by two lines on each side. False without lines.
bool isSupportedByWindow(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments);

// The points, in order, without a point that rests on exactly the same lines
// as an earlier kept one and overlaps its text by 0.3 or more. Points
// without source lines are always kept.
std::vector<SummaryPoint> dropDuplicatePoints(const std::vector<SummaryPoint>& points);

// At most k elements spread evenly over the list, the first and the last
// among them: for 1 < k < n the elements at ⌊i × (n − 1) / (k − 1)⌋,
// otherwise the first k.
template <typename T>
std::vector<T> spreadEvenly(const std::vector<T>& list, std::size_t k) {
    const std::size_t n = list.size();
    std::vector<T> chosen;
    if (k > 1 && k < n) {
        for (std::size_t i = 0; i < k; ++i) chosen.push_back(list[i * (n - 1) / (k - 1)]);
    } else {
        chosen.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(k, n)));
    }
    return chosen;
}

// The line with " (" + the start time of the transcript line that best fits
// `matchText` + ")" appended; unchanged when it already cites a time or no
// line fits.
std::string addTimeReference(std::string_view line, std::string_view matchText,
                             const std::vector<TranscriptSegment>& segments);

// Line by line the same, when both texts have as many non-empty lines: line
// i of `text` gets the time of line i of `matchText`. The lines are trimmed
// and joined by line feeds. With other line counts `text` comes back as it is.
std::string addTimeReferencesByLine(std::string_view text, std::string_view matchText,
                                    const std::vector<TranscriptSegment>& segments);

}  // namespace tovira
