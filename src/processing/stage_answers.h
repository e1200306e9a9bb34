#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira {

// Readers and filters of the model texts other than the final summary: the
// notes on each part of the conversation and the answers of the summary
// engine's extra passes. `segments` is the whole transcript (or, for an
// extra pass on one part, that part), in transcript order.

// Next-step candidates from a list-like text of agreed actions, in text
// order, at most 5: lines of at least 12 characters worded as an action,
// without headers, nothing-answers, vague owners ("не вказано") and goodbyes,
// each a new point ending with a sentence mark. A line repeating a kept one
// goes.
std::vector<SummaryPoint> cleanPointList(std::string_view text, const std::vector<TranscriptSegment>& segments);

// The points of the notes' lines that carry a number and rest on a
// transcript line (past the first 180 s of a conversation longer than
// 600 s), in order: key figures the final summary may have lost.
std::vector<SummaryPoint> numberedNotePoints(const std::vector<std::string>& texts,
                                             const std::vector<TranscriptSegment>& segments);

// The candidates that repeat none of the existing points (word overlap below
// 0.6 with each), in order.
std::vector<SummaryPoint> dropSimilarPoints(const std::vector<SummaryPoint>& candidates,
                                            const std::vector<SummaryPoint>& existing);

// The points whose text looks Russian, in order.
std::vector<SummaryPoint> russianPoints(const std::vector<SummaryPoint>& points);

// Whether the text contains one of the phrases, case-sensitively.
bool containsAnyPhrase(const std::vector<std::string>& phrases, std::string_view text);

}  // namespace tovira
