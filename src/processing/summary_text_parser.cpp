/*
 * Turns the language model's free-text answer into lists of points tied to transcript lines.
 * parseSummaryAnswer goes line by line: a header sets the current section, and the lines after it
 * belong to that section until the next header. A content line loses its list marker, is tested
 * for wordings of "nothing", is split if it is a decision or a next step, and goes to makePoint,
 * which may refuse it. After the last line the highlights alone are sorted, cleared of opening
 * small talk and limited, and an interview type is kept only if the transcript speaks of hiring.
 */
#include "processing/summary_text_parser.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "base/regex.h"
#include "base/text.h"
#include "processing/answer_text.h"
#include "processing/point_lists.h"
#include "processing/point_rewriting_rules.h"
#include "processing/point_text_cleaning.h"

namespace tovira::SummaryTextParser {
namespace {

// `prefix` must be in lower case, because it is compared with a lower-cased line.
struct HeaderRow {
    std::string_view prefix;
    Section section;
};

// Tried in this order against the lower-cased line, whatever the summary
// language: models answer English headers in Ukrainian summaries and back.
constexpr std::array<HeaderRow, 22> headerTable = {{
    {"тип зустрічі", Section::type},
    {"головне", Section::highlights},
    {"суть розмови", Section::highlights},
    {"головні моменти", Section::highlights},
    {"головні пункти", Section::highlights},
    {"основне", Section::highlights},
    {"основні моменти", Section::highlights},
    {"ключові моменти", Section::highlights},
    {"рішення", Section::decisions},
    {"наступні кроки", Section::actions},
    {"відкриті питання", Section::questions},
    {"meeting type", Section::type},
    {"type of meeting", Section::type},
    {"highlights", Section::highlights},
    {"key points", Section::highlights},
    {"main points", Section::highlights},
    {"key takeaways", Section::highlights},
    {"summary", Section::highlights},
    {"decisions", Section::decisions},
    {"next steps", Section::actions},
    {"action items", Section::actions},
    {"open questions", Section::questions},
}};

// Keywords are lower-case stems, so that "переговор" finds both "переговори" and "переговорів";
// the other two fields are the names shown.
struct MeetingTypeRow {
    std::vector<std::string_view> keywords;
    std::string_view ukrainian;
    std::string_view english;
};

// The prompt's last choice ("інше", "other") has no row: it leaves the type
// absent.
const std::vector<MeetingTypeRow>& meetingTypeTable() {
    // parseSummaryAnswer compares the type with "Співбесіда" and "Interview" literally, so
    // renaming that row means changing the comparison too.
    static const std::vector<MeetingTypeRow> rows = {
        {{"співбесід", "interview"}, "Співбесіда", "Interview"},
        {{"нарад", "team meeting", "meeting"}, "Нарада", "Team meeting"},
        {{"клієнт", "client"}, "Дзвінок із клієнтом", "Client call"},
        {{"переговор", "negotiat"}, "Переговори", "Negotiation"},
        {{"презентац", "presentation"}, "Презентація", "Presentation"},
        {{"навчан", "training"}, "Навчання", "Training"},
        {{"особист", "personal"}, "Особиста розмова", "Personal conversation"},
    };
    return rows;
}

constexpr std::array<std::string_view, 2> tooLittlePrefixes = {"замало змісту", "too little"};

// Compared with the start of a line, so "немає рішень" counts as well as a bare "немає".
constexpr std::array<std::string_view, 10> nonePhrases = {
    "немає", "не було", "не визначено жодн", "none", "n/a", "nothing", "no decisions", "no next steps",
    "no open questions", "not discussed"};

// Compared with the whole value after a label, which is why a dash can stand here; among the line
// starts it would match any text that begins with one.
constexpr std::array<std::string_view, 6> noneValues = {"немає", "нема", "none", "n/a", "-", "—"};

// What a long conversation opens with: air-raid alerts, sound checks,
// greetings. A main point about it alone is no substance.
constexpr std::array<std::string_view, 35> smallTalkStems = {
    "приліт", "прильот", "прилет", "обстріл", "обстрел", "тривог", "тревог", "ракет", "укритт", "укрыт",
    "камер", "мікрофон", "микрофон", "звук", "підключ", "подключ", "дочека", "дожда", "привіт", "привет",
    "погод", "як справи", "как дела", "air raid", "shelling", "missile", "camera", "microphone", "sound",
    "connect", "wait for", "waiting for", "greet", "weather", "how are you"};

// An interview is someone being hired; without a word of hiring the model
// took a talk between colleagues for one.
constexpr std::array<std::string_view, 11> hiringWords = {
    "вакан", "резюме", "кандидат", "співбесід", "interview", "candidate", "resume", "vacanc", "hiring",
    "the role", "the position"};

// The white space between two sentences: after a full stop, exclamation or
// question mark that follows three letters, a digit, ")", "»" or a quotation
// mark, and before an upper-case letter.
const Regex& sentenceBreakPattern() {
    // Built once, on first use; noexcept ends the program if building the pattern throws. "сервер.
    // Потім" breaks after the stop, but "м. Київ" does not, having a single letter before it.
    static const Regex pattern = []() noexcept {
        return Regex(R"re((?<=(?:\p{L}{3}|\d|[)»"])[.!?])\s+(?=\p{Lu}))re");
    }();
    return pattern;
}

// Counts code points and not bytes: a Cyrillic letter takes two bytes in UTF-8, so a byte count
// would let words half as long pass the minimum in splitSentences.
std::size_t letterCount(std::string_view text) {
    const std::u32string codePoints = Text::codePoints(text);
    return static_cast<std::size_t>(std::count_if(codePoints.begin(), codePoints.end(), Text::isLetter));
}

bool hasLetter(std::string_view text) { return letterCount(text) > 0; }

// Splits all or nothing: one piece that cannot stand alone keeps the whole line together. "Купити
// сервер. Так." breaks into pieces of 12 and 3 letters, and as 3 is under 8 the line comes back
// unsplit, exactly as it was passed in.
std::vector<std::string> splitSentences(std::string_view line, bool actionsOnly) {
    std::vector<std::string> pieces;
    for (const std::string& piece : splitLines(sentenceBreakPattern().replacingAll(boundedWhitespaceRuns(line), "\n"))) {
        pieces.push_back(Text::trimmingWhitespaceAndNewlines(piece));
    }
    if (pieces.size() < 2) return {std::string(line)};
    const bool eachStandsAlone = std::all_of(pieces.begin(), pieces.end(), [actionsOnly](const std::string& piece) {
        return letterCount(piece) >= 8 && (!actionsOnly || looksLikeAction(piece));
    });
    if (!eachStandsAlone) return {std::string(line)};
    return pieces;
}

// The keyword that stands earliest in the text wins, whatever its row: "client call, team meeting"
// has "client" at 0 and "team meeting" at 13, so it is a client call.
std::optional<std::string> meetingTypeIn(std::string_view rest, std::string_view language) {
    const std::string lower = Text::lowercased(rest);
    const MeetingTypeRow* found = nullptr;
    std::size_t foundAt = std::string::npos;
    for (const MeetingTypeRow& row : meetingTypeTable()) {
        for (std::string_view keyword : row.keywords) {
            const std::size_t at = lower.find(keyword);
            // A keyword that is not found gives npos, the largest value, so it can never be less
            // than `foundAt`. On equal positions the earlier row stays.
            if (at < foundAt) {
                found = &row;
                foundAt = at;
            }
        }
    }
    if (!found) return std::nullopt;
    return std::string(language == "en" ? found->english : found->ukrainian);
}

// A short sub-heading such as "Учасники:" carries no point.
bool isSubHeading(std::string_view line) { return line.ends_with(":") && splitAtAnyOf(line, " ").size() < 4; }

// "Погоджено (03:44)" is no decision: a decision or a step needs two words.
bool hasTooFewWords(std::string_view text) {
    // Bracketed times go first, and what is left counts as a word only if it has a letter: "Купити
    // 5" has one word, "Купити 5 серверів" two.
    const std::string withoutBrackets = Regex(R"re(\([^)]*\))re").replacingAll(text, "");
    const std::vector<std::string> words = splitAtAnyOf(withoutBrackets, " ");
    return std::count_if(words.begin(), words.end(), [](const std::string& word) { return hasLetter(word); }) < 2;
}

// The main points without those that only say how a long conversation
// opened, unless fewer than 3 would remain.
std::vector<SummaryPoint> withoutOpeningSmallTalk(const std::vector<SummaryPoint>& points,
                                                  const std::vector<TranscriptSegment>& segments) {
    const double openingEnd = openingTalkEnd(segments);
    if (openingEnd == 0) return points;
    std::vector<SummaryPoint> kept;
    for (const SummaryPoint& point : points) {
        const std::vector<TranscriptSegment> lines = pointLines(point, segments);
        // all_of is true for an empty list, so a point without lines needs the explicit test to
        // count as not early. One line past the opening is enough to keep a point, even if it
        // mentions a camera.
        const bool early = !lines.empty() && std::all_of(lines.begin(), lines.end(), [openingEnd](const auto& line) {
            return line.start < openingEnd;
        });
        if (!early || !containsAnyOf(Text::lowercased(point.text), smallTalkStems)) kept.push_back(point);
    }
    // With 4 points of which 2 are small talk, only 2 would be left, so all 4 are returned.
    return kept.size() < 3 ? points : kept;
}

// The pointer leads into `draft` itself, so points pushed through it land in the result. The type
// section has no list and gives null, which the caller must test.
std::vector<SummaryPoint>* listOf(SummaryDraft& draft, Section section) {
    switch (section) {
        case Section::highlights: return &draft.highlights;
        case Section::decisions: return &draft.decisions;
        case Section::actions: return &draft.actions;
        case Section::questions: return &draft.questions;
        case Section::type: return nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<Header> sectionHeader(std::string_view line) {
    const std::string lower = Text::lowercased(line);
    for (const HeaderRow& row : headerTable) {
        if (!lower.starts_with(row.prefix)) continue;
        // The rest is cut from the original line to keep its capitals. The prefix length is passed
        // on in characters, because a lower-cased letter may take a different number of bytes than
        // the original.
        const std::string_view remainder =
            line.substr(Text::prefix(line, Text::characterCount(row.prefix)).size());
        std::string rest = trimmingWhitespaceAnd(remainder, U":");
        if (rest.empty()) return Header{row.section, ""};
        // Other text after the prefix makes a header only behind a colon: "Summary of the call"
        // leaves " of the call" and is refused. The loop then goes on, as a later row may still
        // match.
        if (Text::trimmingWhitespaceAndNewlines(remainder).starts_with(":")) {
            return Header{row.section, std::move(rest)};
        }
    }
    return std::nullopt;
}

bool isNoneAnswer(std::string_view line) { return startsWithAnyOf(Text::lowercased(line), nonePhrases); }

bool isLabelledNone(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // A label has at most three words; with more, the text before the colon is taken for a
    // sentence of its own and the line is kept.
    if (splitAtAnyOf(line.substr(0, colon), " ").size() > 3) return false;
    const std::string value = Text::lowercased(trimmingCharacters(line.substr(colon + 1), U" .«»\""));
    return std::find(noneValues.begin(), noneValues.end(), value) != noneValues.end();
}

std::vector<std::string> splitDecision(std::string_view line) { return splitSentences(line, false); }

std::vector<std::string> splitAction(std::string_view line) { return splitSentences(line, true); }

std::vector<SummaryPoint> sortByTranscriptOrder(const std::vector<SummaryPoint>& points,
                                                const std::vector<TranscriptSegment>& segments) {
    std::unordered_map<std::int64_t, std::size_t> positions;
    // emplace keeps the first position if an id occurs twice.
    for (std::size_t i = 0; i < segments.size(); ++i) positions.emplace(segments[i].id, i);
    auto keyOf = [&positions](const SummaryPoint& point) {
        // The largest value stands for "rests on no known line" and sorts last. A point with lines
        // at positions 4 and 2 gets key 2.
        std::size_t key = std::numeric_limits<std::size_t>::max();
        for (std::int64_t id : point.sourceSegmentIDs) {
            if (auto position = positions.find(id); position != positions.end()) key = std::min(key, position->second);
        }
        return key;
    };
    std::vector<std::pair<std::size_t, SummaryPoint>> keyed;
    for (const SummaryPoint& point : points) keyed.emplace_back(keyOf(point), point);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SummaryPoint> sorted;
    for (auto& [key, point] : keyed) sorted.push_back(std::move(point));
    return sorted;
}

std::vector<SummaryPoint> limitPoints(const std::vector<SummaryPoint>& points, std::size_t limit,
                                      const std::vector<TranscriptSegment>& segments) {
    // With a limit of 3 or less, the places set aside for figures could take up the whole list, so
    // the points are only spread.
    if (limit <= 3 || points.size() <= limit) return spreadEvenly(points, limit);

    // Figures are what a reader looks for, but not those of the small talk
    // that opens a long conversation.
    const double threshold = openingTalkEnd(segments);
    auto hasNumber = [&](const SummaryPoint& point) {
        if (!containsDigit(point.text)) return false;
        const std::optional<double> earliest = earliestLineStart(point, segments);
        // A point with a digit but no transcript line has no time to judge, so it counts only when
        // there is no opening to skip.
        return earliest ? *earliest >= threshold : threshold == 0;
    };

    std::vector<std::size_t> withNumber;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (hasNumber(points[i])) withNumber.push_back(i);
    }
    // With 10 points, 5 of them with figures, and a limit of 6, 3 of the 5 are chosen here. The
    // other 2 go back among the remaining 7, from which 3 more are taken. As the limit is above 3,
    // the subtraction below cannot wrap around.
    std::vector<std::size_t> chosen = spreadEvenly(withNumber, 3);
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) others.push_back(i);
    }
    const std::vector<std::size_t> rest = spreadEvenly(others, limit - chosen.size());
    chosen.insert(chosen.end(), rest.begin(), rest.end());
    // The two selections were appended one after the other; sorting the indices brings back the
    // order of `points`.
    std::sort(chosen.begin(), chosen.end());

    std::vector<SummaryPoint> limited;
    for (std::size_t i : chosen) limited.push_back(points[i]);
    return limited;
}

Result parseSummaryAnswer(std::string_view answer, const std::vector<TranscriptSegment>& segments,
                          std::string_view language, std::size_t highlightLimit) {
    return parseSummaryAnswer(answer, segments, language, highlightLimit, CancelToken());
}

Result parseSummaryAnswer(std::string_view answer, const std::vector<TranscriptSegment>& segments,
                          std::string_view language, std::size_t highlightLimit, const CancelToken& cancel) {
    // Made once for the whole answer, as makePoint needs it for every candidate and the hiring
    // check reads it at the end.
    const std::string source = sourceLower(segments);
    Result result;
    std::optional<Section> section;

    for (const std::string& rawLine : splitLines(answer)) {
        cancel.check();
        // Stars go before the hashes and spaces are trimmed, so "## **Рішення:**" becomes
        // "Рішення:" and is found as a header.
        const std::string line = trimmingWhitespaceAnd(boundedWhitespaceRuns(replacingAll(rawLine, "**", "")), U"#");
        if (line.empty()) continue;

        std::string content = line;
        if (std::optional<Header> header = sectionHeader(line)) {
            section = header->section;
            if (header->section == Section::type) {
                // A later type header replaces an earlier one, even with no type if its text holds
                // no keyword.
                result.meetingType = meetingTypeIn(header->rest, language);
                continue;
            }
            if (header->rest.empty()) continue;
            content = std::move(header->rest);
        }

        content = stripListMarker(content);
        // Tested before the section, so that the flag is also set by an answer that has no headers
        // at all.
        if (startsWithAnyOf(Text::lowercased(content), tooLittlePrefixes)) {
            result.tooLittle = true;
            continue;
        }
        // A meeting type written on the line after its header is not read.
        std::vector<SummaryPoint>* list = section ? listOf(result.draft, *section) : nullptr;
        if (!list) continue;
        if (content.empty() || isNoneAnswer(content) || isLabelledNone(content) || isSubHeading(content)) continue;

        const std::vector<std::string> candidates = *section == Section::actions     ? splitAction(content)
                                                    : *section == Section::decisions ? splitDecision(content)
                                                                                     : std::vector{content};
        for (const std::string& candidate : candidates) {
            cancel.check();
            std::optional<SummaryPoint> point = makePoint(candidate, segments, source);
            // Only a refusal by makePoint counts as omitted; the points dropped below for having
            // too few words do not.
            if (!point) {
                ++result.omitted;
                continue;
            }
            const bool needsTwoWords = *section == Section::decisions || *section == Section::actions;
            if (needsTwoWords && hasTooFewWords(point->text)) continue;
            list->push_back(std::move(*point));
        }
    }

    // The order matters: sorting first lets the limit spread over the course of the conversation,
    // and small talk leaves before it can take up a place. The other lists keep the answer's order
    // and have no limit.
    result.draft.highlights = limitPoints(
        withoutOpeningSmallTalk(sortByTranscriptOrder(result.draft.highlights, segments), segments), highlightLimit,
        segments);

    // Both names are tested because the type is already in the summary language. The hiring words
    // are sought in the transcript and not in the answer, which could merely repeat the model's
    // mistake; an absent type equals neither name.
    if ((result.meetingType == "Співбесіда" || result.meetingType == "Interview") &&
        !containsAnyOf(source, hiringWords)) {
        result.meetingType.reset();
    }
    return result;
}

}  // namespace tovira::SummaryTextParser
