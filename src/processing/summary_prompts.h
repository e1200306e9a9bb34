#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/transcript_segment.h"

namespace tovira {

// The texts the summary engine sends the language model: the conversation
// cut into parts of 300 s and written as timed lines, and the system prompts
// of the notes on one part and of the final summary. Each prompt has a
// Ukrainian and an English text (`english`), and a longer form for the
// larger summary model (`largeModel`).

// The segments by part: a segment's part is its start divided by 300 and
// truncated toward zero; within a part the segments keep their order. Parts
// without segments are absent.
std::map<std::int64_t, std::vector<TranscriptSegment>> chunkSegments(const std::vector<TranscriptSegment>& segments);

// One line a segment, "[" + its start as timeText + "] " + its text, joined
// by line feeds with none at the end.
std::string renderSegmentLines(const std::vector<TranscriptSegment>& segments);

// The span of a part: the first segment's start and the last segment's end,
// joined by an en dash, as "0:00–5:02"; "0:00–0:00" for an empty part.
std::string chunkTimeLabel(const std::vector<TranscriptSegment>& chunk);

// The system prompt of the notes on one part. It asks for an "Agreements"
// block of what was promised, which the engine mines for next steps.
std::string chunkNotesPrompt(bool english, bool largeModel);

// The system prompt of the final summary. It fixes the answer's format,
// which the summary answer parser reads back.
std::string finalSummaryPrompt(bool english, bool largeModel);

}  // namespace tovira
