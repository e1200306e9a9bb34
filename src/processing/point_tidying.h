#pragma once

#include <vector>

#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira {

// The last touches on decisions and next steps before a summary keeps them.
// `segments` is the whole transcript, in transcript order.

// The text without the weekdays, weeks, months and "завтра" that the lines
// around the point never name (dropUnsupportedDayMentions), then with its
// spacing and punctuation tidied: empty brackets go, runs of blanks become
// one, no blank stands before "." or ",", and the ends are trimmed. Nothing
// else of the point changes.
SummaryPoint tidyPointText(SummaryPoint point, const std::vector<TranscriptSegment>& segments);

// Whether a next step is no usable action: a wording of fewer than two
// words, or a "send" step already carried out while the conversation ran
// (sentDuringCall).
bool isVagueAction(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments);

}  // namespace tovira
