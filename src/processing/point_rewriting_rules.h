#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira {

// Rules that mend the habits of small models in next steps and decisions.
// Each returns the point unchanged when it does not apply; none drops one.
// `segments` is the whole transcript, in transcript order; a point's lines
// are the segments its sourceSegmentIDs name.

// A placeholder owner as the first word goes: "Відповідальний надіслати звіт"
// becomes "Надіслати звіт".
SummaryPoint dropPlaceholderAssignee(SummaryPoint point);

// A lead-in of need goes when an action follows it: "Нам треба терміново
// підготувати демо" becomes "Терміново підготувати демо". The English ones
// ("need to ") always go.
SummaryPoint stripNeedLeadIn(SummaryPoint point);

// Leading names that the point's own lines never mention go: "Олена та Петро
// домовилися …" becomes "Домовилися …". Only names the transcript knows
// (nameStems) count as names; a point without lines keeps them.
SummaryPoint dropUnsupportedLeadingNames(SummaryPoint point, const std::vector<TranscriptSegment>& segments);

// The stems of the words the transcript uses as names: capitalized words
// inside sentences, and the first word of a sentence when a comma follows it
// and it is no filler word ("Олено, надішли …").
std::set<std::string> nameStems(const std::vector<TranscriptSegment>& segments);

// Weekdays, weeks, months and "завтра" that the lines around the point (the
// whole transcript for a point without lines) never name go, with their
// preposition and qualifier: "Завтра в п'ятницю надіслати договір" becomes
// "Завтра надіслати договір". Matching is case-sensitive.
SummaryPoint dropUnsupportedDayMentions(SummaryPoint point, const std::vector<TranscriptSegment>& segments);

// Whether a lower-cased text starts with an action: an infinitive of at least
// 5 characters (not one of the plural nouns that end like one) or an English
// action verb.
bool startsWithAction(std::string_view text);

// Whether a text reads as an action: it holds a marker of one ("надішл",
// "will ", "до кінця") or starts with one.
bool looksLikeAction(std::string_view text);

// The line a rephrasing answer offers for the point: its first non-empty line
// that does not end with ":", without its list marker, accepted only when it
// keeps the point's numbers and names nobody that `segments` never mention.
std::optional<std::string> acceptRewrite(const SummaryPoint& point, std::string_view answer,
                                         const std::vector<TranscriptSegment>& segments);

}  // namespace tovira
