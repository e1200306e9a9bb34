#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/uuid.h"
#include "platform/language_recognizer.h"
#include "records/summary_draft.h"
#include "records/summary_point.h"
#include "records/transcript_segment.h"

namespace tovira {

// The short extra model calls a summary run may make after its final answer:
// asking the last part once more what was agreed (and translating that
// answer into the summary language), rewording next steps written in the
// first person as the action itself, and putting Russian-looking points of a
// Ukrainian summary into Ukrainian. None of them can fail a summary: a call
// that fails, or an answer that cannot be used, leaves the points as they
// were.

// One model call of the run: a system text, a user text and the most new
// tokens, giving the trimmed, non-empty answer. May throw anything.
using SummaryModelCall = std::function<std::string(std::string_view system, std::string_view user, int maxTokens)>;

// Replacement texts by point id.
using PointReplacements = std::map<Uuid, std::string>;

// The system texts of the passes, in the summary's language.
std::string agreementsPrompt(bool english);
std::string agreementsTranslationPrompt(bool english);
std::string nextStepRewritePrompt(bool english);

inline constexpr int agreementsTokens = 220;
inline constexpr int agreementsTranslationTokens = 260;
inline constexpr int rewriteTokens = 160;
inline constexpr int ukrainianLineTokens = 160;
// The most points each of the two rewording passes sends.
inline constexpr std::size_t mostRewordedPoints = 4;

// The next steps agreed in the last part of the conversation, asked of the
// model when no other next step is left; translated into `language` first
// when the answer is in another one. Empty when the model names none or
// the call fails.
std::vector<SummaryPoint> agreedSteps(const std::vector<TranscriptSegment>& lastPart, std::string_view language,
                                      const SummaryModelCall& call, const LanguageRecognizer& recognizer);

// New wordings for the first four next steps that begin with "я", "ми", "I",
// "we", "I'll" or "we'll": each the model's rewrite, kept only when it keeps
// the step's numbers, names nobody the conversation does not, no longer
// begins in the first person and shares at least 0.4 of its words.
PointReplacements rewordFirstPersonSteps(const std::vector<SummaryPoint>& actions,
                                         const std::vector<TranscriptSegment>& segments, bool english,
                                         const SummaryModelCall& call);

// Ukrainian texts for the first four points of the draft, in the order of
// its lists, that look Russian; a translation that still looks Russian is
// not kept.
PointReplacements ukrainianTexts(const SummaryDraft& draft, const std::vector<TranscriptSegment>& segments,
                                 const SummaryModelCall& call);

// Every point of the draft whose id has an entry takes its text; nothing
// else of any point changes.
void applyReplacements(SummaryDraft& draft, const PointReplacements& replacements);

}  // namespace tovira
