/*
 * Short builders for transcript lines and summary points, plus a helper that reduces points to
 * their texts in order, so that tests can compare plain strings.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira::testing {

inline TranscriptSegment line(std::int64_t id, double start, double end, std::string text) {
    // Start and end are in seconds; fields not named here keep their defaults.
    return TranscriptSegment{.id = id, .start = start, .end = end, .text = std::move(text)};
}

inline SummaryPoint point(std::string text, std::vector<std::int64_t> sourceSegmentIDs = {}) {
    SummaryPoint result;
    result.text = std::move(text);
    result.sourceSegmentIDs = std::move(sourceSegmentIDs);
    return result;
}

inline std::vector<std::string> textsOf(const std::vector<SummaryPoint>& points) {
    std::vector<std::string> texts;
    for (const SummaryPoint& p : points) texts.push_back(p.text);
    return texts;
}

}  // namespace tovira::testing
