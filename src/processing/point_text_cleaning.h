#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira {

// Turning one line of a model answer into a summary point: the wording is
// cleaned, the transcript lines it rests on are found from the times it
// cites, and a point whose text is too short, states a number the
// conversation lacks or names someone the conversation never mentions is
// refused. `segments` is always the whole transcript, in transcript order.

// The texts of all segments joined by one blank, lower-cased: built once per
// answer and handed to every makePoint of that answer.
std::string sourceLower(const std::vector<TranscriptSegment>& segments);

// The line without a leading run of list markers ("*-•–—·") and a leading
// list number ("1." or "2)"), trimmed of white space. The run of markers
// stops at the first other character, a blank included: "- 1. Купити" keeps
// its number. A number with a digit after its full stop ("1.5 мільйона",
// "12.03 зустріч") is part of the text, not a list number.
std::string stripListMarker(std::string_view line);

// Whether the text cites a transcript time ("3:44", "1:02:03").
bool containsTimestamp(std::string_view text);

// The point a candidate line makes, or none when it is refused. The point
// has a fresh id, the cleaned text, the lines at the first two times it
// cites and their texts as its evidence.
std::optional<SummaryPoint> makePoint(std::string_view text, const std::vector<TranscriptSegment>& segments,
                                      std::string_view sourceLower);

// The lines around a cited time (or a cited span from the first to the
// second time), give or take a second, at most 3; when none lies there, the
// one line that starts nearest to the first time. Empty without a first time.
std::vector<TranscriptSegment> segmentsAtTimes(std::optional<double> firstTime, std::optional<double> secondTime,
                                               const std::vector<TranscriptSegment>& segments);

// The point's lines widened by up to two lines on each side; empty when
// either list is empty or a point line is not in the transcript.
std::vector<TranscriptSegment> contextWindow(const std::vector<TranscriptSegment>& pointLines,
                                             const std::vector<TranscriptSegment>& segments);

// The segments a point rests on (those its sourceSegmentIDs name), in
// transcript order.
std::vector<TranscriptSegment> pointLines(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments);

// The earliest start among the segments the point names; none when it names
// no segment of the transcript.
std::optional<double> earliestLineStart(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments);

// Where the talk that opens a long conversation ends: 180 s into one whose
// last line ends after 600 s, 0 in a shorter one. Greetings, sound checks
// and air-raid news come first, and their figures and points are no
// substance.
double openingTalkEnd(const std::vector<TranscriptSegment>& segments);

// The texts of the segments joined by `separator`.
std::string joinedTexts(const std::vector<TranscriptSegment>& segments, std::string_view separator);

// Whether, over its first 4000 code points, the text has at least as many
// Cyrillic code points as ASCII letters. A text without letters counts as
// Cyrillic.
bool isMostlyCyrillic(std::string_view text);

// The words of `text` that look like names (capitalized, not the first word
// of a sentence, not all capitals) and whose stem `sourceLower` lacks, in
// order, repeats included. Words in the other script than the source's are
// never unseen: a Latin product name may stand in a Cyrillic conversation.
std::vector<std::string> unseenProperNames(std::string_view text, std::string_view sourceLower);

// Whether a word looks like a name: more than 2 characters, capitalized, and
// not written wholly in capitals.
bool looksLikeName(std::string_view word);

// The stem by which a name is looked for: its first 3 characters, lower-cased,
// when it has fewer than 5, else its first 4.
std::string nameStem(std::string_view word);

}  // namespace tovira
