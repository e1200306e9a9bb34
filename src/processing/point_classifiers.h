#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira {

// Tests by which the summary engine decides which points to keep, move or
// look at again. `segments` is the whole transcript; a point's lines are the
// segments its sourceSegmentIDs name.

// The "Agreements" block of a part's notes: what follows the colon of its
// header line ("Домовленості:", "**Agreements:**"), then every later line,
// trimmed; none without such a header or when the block is empty.
std::optional<std::string> agreementsBlock(std::string_view answer);

// Whether the text speaks of ending the conversation or saying goodbye.
bool isClosingRemark(std::string_view text);

// Whether the text is phrased as an agreement: "Було вирішено …", "Сторони
// домовилися …", "It was decided …", "Вирішили …".
bool isAgreementPhrase(std::string_view text);

// Whether the first word is "я", "ми", "I", "we", "I'll" or "we'll".
bool startsWithFirstPerson(std::string_view text);

// Whether, in a conversation of 600 s or more, every line the point rests on
// starts within its first 30 s.
bool restsOnOpeningOnly(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments);

// Whether a "send" step was carried out while the conversation still ran:
// its lines say it was sent and not that it will be, or a sentence of them
// says it is being sent now ("зараз скину") without putting it off.
bool sentDuringCall(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments);

// Whether the text is Russian rather than Ukrainian: a letter only Russian
// has, or a word only Russian uses.
bool looksRussian(std::string_view text);

}  // namespace tovira
