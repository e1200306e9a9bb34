#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "records/summary_draft.h"
#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira::SummaryTextParser {

// The reader of the language model's final summary answer, and the line
// tools that every reader of model answers shares. Models drift from the
// asked format (Markdown stars and hashes, bullets, a point on its header
// line, "nothing" said in many words, mixed languages); the reader takes what
// it can and never fails: an answer it cannot use yields empty lists.

// The sections of the answer, in their order.
enum class Section { type, highlights, decisions, actions, questions };

struct Result {
    SummaryDraft draft{};
    // The meeting type's display name in the summary language.
    std::optional<std::string> meetingType{};
    // How many candidate points were refused.
    int omitted = 0;
    // Some line said there is too little to summarize.
    bool tooLittle = false;
};

// The points of a final answer, tied to the transcript lines they rest on.
// `language` "en" gives English meeting-type names, anything else Ukrainian
// ones; `highlightLimit` caps the main points through limitPoints.
Result parseSummaryAnswer(std::string_view answer, const std::vector<TranscriptSegment>& segments,
                          std::string_view language, std::size_t highlightLimit);
// The same, with `cancel` checked before every line and every candidate, so
// a long answer stops being read once its work is cancelled (throws
// CancellationError).
Result parseSummaryAnswer(std::string_view answer, const std::vector<TranscriptSegment>& segments,
                          std::string_view language, std::size_t highlightLimit, const CancelToken& cancel);

// A header line: its section and what follows the header words and their
// colon, trimmed (may be empty). "Рішення: купити сервер", "Рішення" and
// "Рішення : купити" are headers; "Рішенням команди стало" is none.
struct Header {
    Section section = Section::highlights;
    std::string rest{};
};
std::optional<Header> sectionHeader(std::string_view line);

// Whether a line only says there is nothing: it starts with "немає", "none",
// "not discussed" or the like.
bool isNoneAnswer(std::string_view line);

// Whether a line is a short label with nothing after it: "Строк: —",
// "Відповідальний: «немає».".
bool isLabelledNone(std::string_view line);

// The sentences of a decision (of a next step) when each can stand alone
// (8 letters or more; for a next step, worded as an action too); otherwise
// the line alone.
std::vector<std::string> splitDecision(std::string_view line);
std::vector<std::string> splitAction(std::string_view line);

// The points in the order of the first transcript line each rests on; points
// that rest on none go last. Equal keys keep their order.
std::vector<SummaryPoint> sortByTranscriptOrder(const std::vector<SummaryPoint>& points,
                                                const std::vector<TranscriptSegment>& segments);

// At most `limit` points, in their order, spread over the list, with up to 3
// of them points that carry a number (past the first 180 s of a conversation
// longer than 600 s).
std::vector<SummaryPoint> limitPoints(const std::vector<SummaryPoint>& points, std::size_t limit,
                                      const std::vector<TranscriptSegment>& segments);

}  // namespace tovira::SummaryTextParser
