/*
 * Turns the parsed final answer of a run into the summary the meeting keeps. assembleSummary
 * copies the parsed draft and passes it through helpers that change it in place: next steps are
 * filled in, points move between lists, and only then are texts tidied, reworded, filtered, capped
 * and translated. The order matters, because each step judges the lists and wordings the earlier
 * ones left. Point ids tie the steps together: moved points leave their old list by id and new
 * texts find their point by id, so ids have to stay unique and unchanged throughout.
 */
#include "processing/summary_assembly.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <unordered_set>

#include "base/regex.h"
#include "base/text.h"
#include "base/uuid.h"
#include "models/local_ai_error.h"
#include "processing/answer_text.h"
#include "processing/number_check.h"
#include "processing/point_classifiers.h"
#include "processing/point_lists.h"
#include "processing/point_rewriting_rules.h"
#include "processing/point_tidying.h"
#include "processing/split_words.h"
#include "processing/stage_answers.h"

namespace tovira {
namespace {

using Points = std::vector<SummaryPoint>;

// This caps the whole next-step list once note steps are merged in, so the answer's own steps
// count towards it too.
constexpr std::size_t mostNoteSteps = 8;
constexpr std::size_t mostNoteHighlights = 2;
constexpr std::size_t mostHighlights = 7;
// Besides word overlap, repeatsStep uses this limit for the share of common stems.
constexpr double repeatOverlap = 0.6;
// Stricter than repeatOverlap, so a main point that only touches on the subject of a next step
// stays.
constexpr double highlightRepeatOverlap = 0.8;

// The trailing space makes each entry match a whole word or phrase at the start of a text. The
// text has to be lowercased before the comparison.
constexpr std::array<std::string_view, 8> taskLeadIns = {
    "нам потрібно ", "нам треба ", "нам необхідно ", "потрібно ", "треба ", "необхідно ", "we need to ", "need to "};

// Words that open a decision without saying what was decided.
constexpr std::array<std::string_view, 6> fillerWords = {"було", "учасники", "сторони", "it", "was", "they"};

// Matched as prefixes of a lowercased word, so "домовил" covers both "домовилися" and
// "домовились". Forms such as "вирішено" need their own entry because "вирішил" is not a prefix of
// them.
constexpr std::array<std::string_view, 12> agreementStems = {
    "домовил", "вирішил", "погодил", "узгодил", "ухвалил", "домовлено", "вирішено", "погоджено", "узгоджено",
    "ухвалено", "agreed", "decided"};

// An interview's main points are about the candidate, not decisions.
constexpr std::array<std::string_view, 2> interviewTypes = {"Співбесіда", "Interview"};

// What people say to run the call itself: no decision, step or main point.
constexpr std::array<std::string_view, 25> smallTalkPhrases = {
    "поділитися екраном", "поділитись екраном", "поділиться екраном", "поділюся екраном", "поділюсь екраном",
    "демонстрацію екрана", "демонстрація екрана", "розшарити екран",  "розшарю екран",   "увімкнути камеру",
    "ввімкнути камеру",   "працювати вдома",    "попрацювати вдома", "працювати з дому", "попрацювати з дому",
    "поделиться экраном", "поделюсь экраном",   "демонстрацию экрана", "работать из дома", "поработать дома",
    "share the screen",   "share my screen",    "share their screen", "sharing the screen", "work from home"};

// The phrases are in lower case, hence the lowercasing first. This runs before the Ukrainian
// translation pass, so points can still be in Russian here and the Russian phrases are needed.
bool isSmallTalk(std::string_view text) {
    return containsAnyOf(replacingAll(Text::lowercased(text), "’", "'"), smallTalkPhrases);
}

template <class Predicate>
void removeWhere(Points& points, Predicate predicate) {
    points.erase(std::remove_if(points.begin(), points.end(), predicate), points.end());
}

// Compares ids and not texts, so another point that happens to have the same wording stays in the
// list.
void removeByID(Points& points, const Points& removed) {
    std::unordered_set<Uuid> ids;
    for (const SummaryPoint& point : removed) ids.insert(point.id);
    removeWhere(points, [&ids](const SummaryPoint& point) { return ids.contains(point.id); });
}

bool overlapsAny(std::string_view text, const Points& points, double threshold) {
    return std::any_of(points.begin(), points.end(),
                       [text, threshold](const SummaryPoint& point) { return wordOverlap(point.text, text) >= threshold; });
}

// The size check matters: resize on a shorter list would pad it with blank points.
Points firstOf(Points points, std::size_t count) {
    if (points.size() > count) points.resize(count);
    return points;
}

// Word stems for telling a decision from a next step: the first 5
// characters of every word of 3 characters or more.
std::set<std::string> stems(std::string_view text) {
    std::set<std::string> result;
    for (const std::string& word : splitWords(Text::lowercased(text))) {
        // Cutting at 5 characters lets inflected forms meet: "запуск" and "запуску" both give
        // "запус". Words such as "на" are too short to count.
        if (Text::characterCount(word) >= 3) result.insert(Text::prefix(word, 5));
    }
    return result;
}

// The decision without its opening words that only say it was agreed:
// "Було вирішено перенести запуск" gives "перенести запуск".
std::string decisionCore(std::string_view text) {
    const std::vector<std::string> words = splitAtAnyOf(text, " ");
    std::size_t first = 0;
    while (first < words.size()) {
        // Punctuation is trimmed only for the comparison, so "вирішено:" still counts as an
        // opening word while the words that are kept retain their marks.
        const std::string key =
            Text::lowercased(Text::trimming(words[first], [](char32_t c) { return Text::isPunctuation(c); }));
        const bool opening = isOneOf(key, fillerWords) || startsWithAnyOf(key, agreementStems);
        // Stops at the first word with content, so the same words further on in the text stay. A
        // decision made up only of opening words leaves no words at all.
        if (!opening) break;
        ++first;
    }
    return joined(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(first), words.end()), " ");
}

// The numbers of the text as written: "1,5" and "1.5" are two numbers here.
std::set<std::string> numbersIn(std::string_view text) {
    std::set<std::string> numbers;
    for (const RegexMatch& match : singleNumberPattern().allMatches(text)) {
        numbers.insert(std::string(match.range().in(text)));
    }
    return numbers;
}

// Tries stems first and whole words second. The stem share is taken of the decision's core, so a
// longer step can still cover it. For the core "перенести запуск на вересень" the stems are
// "перен", "запус" and "верес"; the step "Перенесення запуску" shares 2 of 3, about 0.67, which
// reaches 0.6 and makes it a repeat.
bool repeatsStep(std::string_view decision, const SummaryPoint& step) {
    const std::string core = decisionCore(decision);
    const std::set<std::string> coreStems = stems(core);
    // A core of very short words has no stems and the share would be 0 / 0, so it goes straight to
    // the word test.
    if (!coreStems.empty()) {
        const std::set<std::string> stepStems = stems(step.text);
        const auto shared = std::count_if(coreStems.begin(), coreStems.end(),
                                          [&stepStems](const std::string& stem) { return stepStems.contains(stem); });
        if (static_cast<double>(shared) / static_cast<double>(coreStems.size()) >= repeatOverlap) return true;
    }
    if (wordOverlap(core, step.text) < repeatOverlap) return false;
    const std::set<std::string> coreNumbers = numbersIn(core);
    const std::set<std::string> stepNumbers = numbersIn(step.text);
    // On the word test, a number missing from the step keeps the decision as a separate point. A
    // core without numbers passes. std::includes needs sorted ranges, which std::set provides.
    return std::includes(stepNumbers.begin(), stepNumbers.end(), coreNumbers.begin(), coreNumbers.end());
}

// Next steps out of the "Agreements" blocks of the part notes, for a
// conversation of several parts: those that the lines they rest on bear out
// and that repeat no step already there.
void addNoteSteps(Points& actions, const SummaryRun& run) {
    Points taken;
    for (const std::string& note : run.notes) {
        const std::optional<std::string> section = agreementsBlock(note);
        if (!section) continue;
        // The candidates get their source lines before isSupportedByWindow judges them against the
        // transcript.
        for (const SummaryPoint& candidate : attachSourceLines(cleanPointList(*section, run.segments), run.segments)) {
            if (!isSupportedByWindow(candidate, run.segments)) continue;
            // Checked against `taken` as well, since two parts can note the same agreement; the
            // earlier note wins.
            if (overlapsAny(candidate.text, actions, repeatOverlap) || overlapsAny(candidate.text, taken, repeatOverlap)) {
                continue;
            }
            taken.push_back(candidate);
        }
    }
    actions.insert(actions.end(), taken.begin(), taken.end());
    // Sorted before the cut, so what falls away is the end of the transcript order: 6 steps of the
    // answer and 4 from notes make 10, and the last 2 go, whichever source they came from.
    actions = firstOf(SummaryTextParser::sortByTranscriptOrder(actions, run.segments), mostNoteSteps);
}

// Main points worded as an agreement become the decisions when the answer
// named none, as long as at least 3 main points stay.
void moveAgreedHighlights(SummaryDraft& draft, const std::optional<std::string>& meetingType) {
    if (!draft.decisions.empty()) return;
    if (meetingType && isOneOf(*meetingType, interviewTypes)) return;
    Points candidates;
    std::copy_if(draft.highlights.begin(), draft.highlights.end(), std::back_inserter(candidates),
                 [](const SummaryPoint& point) { return isAgreementPhrase(point.text); });
    // With 5 main points of which 2 are agreements, 3 stay and the move happens; with 4 and 2 only
    // 2 would stay, so nothing moves.
    if (candidates.empty() || draft.highlights.size() < candidates.size() + 3) return;
    draft.decisions = candidates;
    removeByID(draft.highlights, candidates);
}

// Decisions worded as a task are next steps, unless such a step is there.
void moveTaskDecisions(SummaryDraft& draft) {
    Points moved;
    std::copy_if(draft.decisions.begin(), draft.decisions.end(), std::back_inserter(moved),
                 [](const SummaryPoint& point) {
                     const std::string lower = Text::lowercased(point.text);
                     return startsWithAction(lower) || startsWithAnyOf(lower, taskLeadIns);
                 });
    // Every task leaves the decisions, even one that is not added below because a next step
    // already says the same.
    removeByID(draft.decisions, moved);
    // A snapshot, so moved points are compared with the steps that were there before and not with
    // each other. Repeats among them are left to dropDuplicatePoints in filterSmallTalkAndRepeats.
    const Points before = draft.actions;
    for (const SummaryPoint& point : moved) {
        if (!overlapsAny(point.text, before, repeatOverlap)) draft.actions.push_back(point);
    }
}

// Runs after the moves so that points which changed lists get the treatment of their new list.
// Steps also lose placeholder assignees, unsupported leading names and "need to" openings, and are
// put in transcript order; decisions are only tied to source lines and tidied, and keep their
// order.
void rebuild(SummaryDraft& draft, const std::vector<TranscriptSegment>& segments) {
    Points actions;
    for (SummaryPoint point : attachSourceLines(draft.actions, segments)) {
        point = dropUnsupportedLeadingNames(dropPlaceholderAssignee(std::move(point)), segments);
        actions.push_back(stripNeedLeadIn(tidyPointText(std::move(point), segments)));
    }
    draft.actions = SummaryTextParser::sortByTranscriptOrder(actions, segments);

    Points decisions;
    for (SummaryPoint point : attachSourceLines(draft.decisions, segments)) {
        decisions.push_back(tidyPointText(std::move(point), segments));
    }
    draft.decisions = std::move(decisions);
}

void filterSmallTalkAndRepeats(SummaryDraft& draft, const std::vector<TranscriptSegment>& segments) {
    removeWhere(draft.decisions, [&segments](const SummaryPoint& point) {
        return isSmallTalk(point.text) || restsOnOpeningOnly(point, segments);
    });
    draft.decisions = dropDuplicatePoints(draft.decisions);

    removeWhere(draft.actions, [&segments](const SummaryPoint& point) {
        return isSmallTalk(point.text) || restsOnOpeningOnly(point, segments) || isVagueAction(point, segments);
    });
    draft.actions = dropDuplicatePoints(draft.actions);

    removeWhere(draft.highlights, [](const SummaryPoint& point) { return isSmallTalk(point.text); });
    // Has to follow the filtering of the steps: otherwise a decision could give way to a step that
    // is then dropped itself, and both would be lost.
    removeWhere(draft.decisions, [&draft](const SummaryPoint& decision) {
        return std::any_of(draft.actions.begin(), draft.actions.end(),
                           [&decision](const SummaryPoint& step) { return repeatsStep(decision.text, step); });
    });

    Points repeats;
    std::copy_if(draft.highlights.begin(), draft.highlights.end(), std::back_inserter(repeats),
                 [&draft](const SummaryPoint& point) {
                     return overlapsAny(point.text, draft.actions, highlightRepeatOverlap);
                 });
    // All repeats go or none do, and at least 2 main points have to remain: 4 with 2 repeats
    // become 2, while 3 with 2 repeats stay as they are.
    if (!repeats.empty() && draft.highlights.size() - repeats.size() > 1) removeByID(draft.highlights, repeats);
}

std::string overviewText(const Points& highlights) {
    std::vector<std::string> texts;
    for (const SummaryPoint& point : highlights) texts.push_back(point.text);
    return joined(texts, "\n\n");
}

}  // namespace

MeetingSummary tooLittleSummary(bool english, std::int64_t textRevision, std::string modelID, Date now) {
    SummaryPoint point;
    point.id = Uuid::random();
    point.text = english ? "Too little to summarize: the recording has almost no conversation."
                         : "Замало змісту для підсумку: у записі майже немає розмови.";
    MeetingSummary summary;
    summary.overview = point.text;
    summary.overviewPoints = Points{point};
    summary.textRevision = textRevision;
    summary.generatedAt = now;
    summary.modelID = std::move(modelID);
    summary.omittedPointCount = 0;
    summary.gaps = std::vector<SummaryGap>{};
    return summary;
}

MeetingSummary assembleSummary(const SummaryTextParser::Result& parsed, const SummaryRun& run,
                               const SummaryModelCall& call, const LanguageRecognizer& recognizer) {
    const bool english = run.language == "en";
    const std::vector<TranscriptSegment>& segments = run.segments;
    SummaryDraft draft = parsed.draft;

    // The verdict counts only for a conversation of one part without decisions or next steps. Main
    // points and questions do not stop it; the fixed text replaces them.
    if (parsed.tooLittle && run.parts.size() == 1 && draft.decisions.empty() && draft.actions.empty()) {
        return tooLittleSummary(english, run.textRevision, run.modelID, run.now);
    }

    if (run.parts.size() >= 2) addNoteSteps(draft.actions, run);
    // Goodbyes go before the check for an empty list, so an answer whose only "steps" were closing
    // remarks still leads to the question about agreements.
    removeWhere(draft.actions, [](const SummaryPoint& point) { return isClosingRemark(point.text); });
    if (draft.actions.empty() && !run.parts.empty()) {
        draft.actions = agreedSteps(run.parts.back(), run.language, call, recognizer);
    }

    // Highlights move before decisions, so a main point that becomes a decision here can go on to
    // the next steps in the same run if it is worded as a task.
    moveAgreedHighlights(draft, parsed.meetingType);
    moveTaskDecisions(draft);
    rebuild(draft, segments);
    // Rewording comes before the filter so that repeats are looked for in the new wording of the
    // steps.
    applyReplacements(draft, rewordFirstPersonSteps(draft.actions, segments, english, call));
    filterSmallTalkAndRepeats(draft, segments);

    if (run.parts.size() >= 2 && !run.notes.empty()) {
        const Points extra = dropSimilarPoints(numberedNotePoints(run.notes, segments),
                                               concatPointLists(draft.highlights, draft.decisions, draft.actions, {}));
        const Points added = firstOf(extra, mostNoteHighlights);
        draft.highlights.insert(draft.highlights.end(), added.begin(), added.end());
    }
    // Points added from the notes share the same cap of 7 as the answer's own.
    draft.highlights = SummaryTextParser::limitPoints(
        SummaryTextParser::sortByTranscriptOrder(draft.highlights, segments), mostHighlights, segments);

    // Translation comes last, so its few calls are spent only on points that made it into the
    // summary.
    if (!english) applyReplacements(draft, ukrainianTexts(draft, segments, call));

    // One open question is enough to keep the summary, even though its overview text then has no
    // points to draw on.
    if (draft.highlights.empty() && draft.decisions.empty() && draft.actions.empty() && draft.questions.empty()) {
        throw LocalAIError::summaryFailure({SummaryFailureCode::empty, SummaryDiagnosticStage::summary, std::nullopt});
    }

    MeetingSummary summary;
    // Built after all replacements, so the overview text and overviewPoints carry the same
    // wording.
    summary.overview = overviewText(draft.highlights);
    summary.decisions = draft.decisions;
    summary.actions = draft.actions;
    summary.questions = draft.questions;
    summary.textRevision = run.textRevision;
    summary.generatedAt = run.now;
    summary.modelID = run.modelID;
    summary.overviewPoints = draft.highlights;
    summary.omittedPointCount = parsed.omitted;
    summary.gaps = run.gaps;
    if (parsed.meetingType && !parsed.meetingType->empty()) summary.meetingType = parsed.meetingType;
    return summary;
}

}  // namespace tovira
