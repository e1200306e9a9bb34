#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/transcript_segment.h"

namespace tovira {

// How a summary run cuts a conversation: into parts of 300 s, each getting
// notes of its own when there are several.

// A last part that spans less than this is too short for notes of its own.
inline constexpr double shortestLastPartSeconds = 120;

// The parts of `segments` in time order, as chunkSegments groups them, each
// non-empty and keeping the segments' order; a last part of several whose
// segments span less than 120 s (first start to last end) joins the part
// before it.
std::vector<std::vector<TranscriptSegment>> summaryParts(const std::vector<TranscriptSegment>& segments);

// What tells one split of a conversation from another: the language code,
// ":", then for each part its first and last segment's id and the number of
// characters of its texts ("12-40-3107"), joined by ",".
std::string chunkFingerprint(std::string_view language, const std::vector<std::vector<TranscriptSegment>>& parts);

}  // namespace tovira
