#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/date.h"
#include "platform/language_recognizer.h"
#include "processing/summary_follow_up_passes.h"
#include "processing/summary_text_parser.h"
#include "records/meeting_summary.h"
#include "records/summary_gap.h"
#include "records/transcript_segment.h"

namespace tovira {

// What a summary run hands to its list steps besides the parsed final answer.
struct SummaryRun {
    // The whole conversation, in time order.
    std::vector<TranscriptSegment> segments{};
    // Its parts, each non-empty, in time order.
    std::vector<std::vector<TranscriptSegment>> parts{};
    // The notes of the parts that got them, in part order; none for a
    // conversation of one part.
    std::vector<std::string> notes{};
    // The parts whose notes were given up.
    std::vector<SummaryGap> gaps{};
    // "uk" or "en".
    std::string language = "uk";
    std::string modelID{};
    std::int64_t textRevision = 0;
    Date now{};
};

// The summary of a conversation with too little in it to summarize: one
// fixed main point in the summary language and nothing else.
MeetingSummary tooLittleSummary(bool english, std::int64_t textRevision, std::string modelID, Date now);

// The summary the meeting keeps, from the four parsed point lists: the
// model's own "too little" verdict honoured, next steps drawn from the
// part notes (or asked of the model when none is left), points moved
// between lists, tidied, filtered of small talk, vague steps and repeats,
// ordered by time and capped at 7 main points, with the follow-up passes
// run at their places through `call`. Throws LocalAIError summaryFailure
// (empty, summary) when no point is left at all.
MeetingSummary assembleSummary(const SummaryTextParser::Result& parsed, const SummaryRun& run,
                               const SummaryModelCall& call, const LanguageRecognizer& recognizer);

}  // namespace tovira
