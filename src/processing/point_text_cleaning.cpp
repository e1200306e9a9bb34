/*
 * Turns a line of model text into a point tied to transcript lines, or refuses it. makePoint
 * drives the path: it reads the cited times, strips them from the wording, picks lines with
 * segmentsAtTimes, then checks numbers against contextWindow and names through unseenProperNames.
 * Times have to be read before the removals, because the same text carries both. The caller passes
 * in the lower-cased transcript, so it is not rebuilt for each line. The remaining functions are
 * stateless lookups over segments and tests on words; what lasts between calls is a few compiled
 * patterns.
 */
#include "processing/point_text_cleaning.h"

#include <algorithm>
#include <cmath>

#include "base/regex.h"
#include "base/text.h"
#include "base/uuid.h"
#include "processing/answer_text.h"
#include "processing/number_check.h"
#include "processing/split_words.h"
#include "processing/summary_language.h"

namespace tovira {
namespace {

// A clock time after a preposition ("о 10:30", "until 9:15") is a time of
// day, not a transcript time: it is protected with U+2236 RATIO in place of
// the colon while the transcript times are read and removed.
const Regex& clockTimeGuard() {
    // Compiled on the first call and shared afterwards. The lambda is noexcept, so an exception
    // from the constructor would end the program instead of reaching a caller. The lookbehind
    // keeps the "о" at the end of "що" from passing for a preposition.
    static const Regex pattern = []() noexcept {
        return Regex(
            R"re((?i)(?<![\p{L}])(о|об|до|з|після|на|в|у|at|by|from|until|till|before|after)\s+(\d{1,2}):(\d{2})(?!\d))re");
    }();
    return pattern;
}

// The model cites the times the transcript lines were rendered with, and
// those have hours from the first hour on ("1:02:03"): hours, minutes and
// seconds are read as one time, not as minutes "1:02" and a stray "03".
const Regex& timestampPattern() {
    static const Regex pattern = []() noexcept { return Regex(R"re((\d{1,2}):(\d{2})(?::(\d{2})(?!\d))?)re"); }();
    return pattern;
}

// "(03:44)", "[12:01–12:40]", "(1:05, 2:10)", "(1:02:03)".
const Regex& bracketedTimestampList() {
    // The leading \s* takes the blank before the bracket too, so "Купити (3:44) сир" becomes
    // "Купити сир".
    static const Regex pattern = []() noexcept {
        return Regex(
            R"re(\s*[\(\[]\s*\d{1,2}:\d{2}(?::\d{2}(?!\d))?(\s*[,;–—-]\s*\d{1,2}:\d{2}(?::\d{2}(?!\d))?)*\s*[\)\]])re");
    }();
    return pattern;
}

// "03:44–03:50:", "12:01 – 12:40", "7:15", bracketed or not.
const Regex& timestampOrRange() {
    static const Regex pattern = []() noexcept {
        return Regex(
            R"re([\(\[]?\s*\d{1,2}:\d{2}(?::\d{2}(?!\d))?\s*[\)\]]?(\s*[–—-]\s*[\(\[]?\s*\d{1,2}:\d{2}(?::\d{2}(?!\d))?\s*[\)\]]?)?\s*:?)re");
    }();
    return pattern;
}

// Small models write a placeholder where they know no owner: "(не названо)".
std::string withoutPlaceholderAssignees(std::string_view text) {
    // The whole bracket has to be the placeholder: "(людина з банку)" stays.
    const Regex pattern(R"re(\s*\((?i:немає|не названо|не вказано|людина|виконавець|відповідальний|хтось|none|n/a)\))re");
    return pattern.replacingAll(text, "");
}

// "зроблено.." loses one stop; an ellipsis stays.
std::string withoutDoubledFullStops(std::string_view text) {
    const Regex pattern(R"re((?<=\p{L})\.\.(?!\.))re");
    return pattern.replacingAll(text, ".");
}

// \d matches the digits of every script; a time is read from ASCII digits
// only, and a citation in others is skipped.
std::optional<int> asciiNumber(std::string_view digits) {
    // "03" gives 0, then 0 * 10 + 3 = 3. The groups passed in hold at most two digits, so the
    // value cannot overflow.
    if (digits.empty()) return std::nullopt;
    int value = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    return value;
}

// Seconds from the start, in the order of the text: "12:40" gives 12 * 60 + 40 = 760 and "1:02:03"
// gives 3600 + 120 + 3 = 3723. Groups 1 and 2 belong to every match and are read unchecked; group
// 3 is optional and decides between the two readings.
std::vector<double> citedTimes(std::string_view text) {
    std::vector<double> times;
    for (const RegexMatch& match : timestampPattern().allMatches(text)) {
        std::optional<int> first = asciiNumber(*match.group(text, 1));
        std::optional<int> second = asciiNumber(*match.group(text, 2));
        if (!first || !second) continue;
        if (std::optional<std::string_view> third = match.group(text, 3)) {
            std::optional<int> seconds = asciiNumber(*third);
            if (!seconds) continue;
            times.push_back(*first * 3600.0 + *second * 60.0 + *seconds);
        } else {
            times.push_back(*first * 60.0 + *second);
        }
    }
    return times;
}

}  // namespace

std::string sourceLower(const std::vector<TranscriptSegment>& segments) {
    return Text::lowercased(joinedTexts(segments, " "));
}

std::string joinedTexts(const std::vector<TranscriptSegment>& segments, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) result.append(separator);
        result.append(segments[i].text);
    }
    return result;
}

std::string stripListMarker(std::string_view line) {
    static constexpr std::u32string_view markers = U"*-•–—·";
    // Code points, not bytes, because markers such as "•" take several bytes in UTF-8.
    std::u32string rest = Text::codePoints(line);
    const std::size_t firstOther = rest.find_first_not_of(markers);
    rest.erase(0, firstOther == std::u32string::npos ? rest.size() : firstOther);

    // A full stop with a digit after it is a decimal number or a date
    // ("1.5 мільйона", "12.03 зустріч"), not the end of a list number.
    const std::size_t stop = rest.find_first_of(U".)");
    // "12) Купити" has its stop at 2 with digits before it, so three code points go. The test stop
    // > 0 is needed because all_of is true for an empty range, and a line starting with "." would
    // lose it.
    const bool endsListNumber =
        stop != std::u32string::npos && stop > 0 &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(stop), Text::isDecimalDigit) &&
        !(rest[stop] == U'.' && stop + 1 < rest.size() && Text::isDecimalDigit(rest[stop + 1]));
    if (endsListNumber) rest.erase(0, stop + 1);
    return Text::trimmingWhitespaceAndNewlines(Text::fromCodePoints(rest));
}

bool containsTimestamp(std::string_view text) { return timestampPattern().search(text); }

std::optional<SummaryPoint> makePoint(std::string_view text, const std::vector<TranscriptSegment>& segments,
                                      std::string_view sourceLower) {
    // Blank runs are bounded again wherever a removal may have joined two.
    std::string cleaned = clockTimeGuard().replacingAll(boundedWhitespaceRuns(text), "$1 $2∶$3");
    // In "Зустріч о 10:30 (3:44)" the guarded clock time no longer matches, so the list holds just
    // 3 * 60 + 44 = 224.
    const std::vector<double> times = citedTimes(cleaned);

    // Bracketed lists go before single times: the next pattern would take "(1:05" and "2:10)"
    // separately and leave the comma between them behind.
    cleaned = boundedWhitespaceRuns(bracketedTimestampList().replacingAll(cleaned, ""));
    cleaned = boundedWhitespaceRuns(timestampOrRange().replacingAll(cleaned, ""));
    cleaned = boundedWhitespaceRuns(withoutPlaceholderAssignees(cleaned));
    // Double blanks go first, so that "звіт  ." becomes "звіт ." and then "звіт.". Doubled stops
    // come after that, since closing up "готово. ." creates one.
    cleaned = replacingAll(cleaned, "  ", " ");
    cleaned = replacingAll(cleaned, " .", ".");
    cleaned = replacingAll(cleaned, " ,", ",");
    cleaned = withoutDoubledFullStops(cleaned);
    // Clears what a removed citation leaves at the ends: "Купити сир, 3:44" is "Купити сир," by
    // now.
    cleaned = trimmingWhitespaceAnd(cleaned, U" :;,");
    // The colon may return once the time patterns have run; any earlier, timestampOrRange would
    // cut "10:30" out of "о 10:30".
    cleaned = replacingAll(cleaned, "∶", ":");
    cleaned = replacingAll(cleaned, "Домовлені було", "Домовилися");
    cleaned = replacingAll(cleaned, "домовлені було", "домовилися");
    if (Text::characterCount(cleaned) < 3) return std::nullopt;

    // Two times are read as a span, even from a list: "(1:05, 2:10)" covers 65 to 130 seconds.
    // Further times are ignored.
    std::optional<double> first = times.empty() ? std::nullopt : std::optional(times[0]);
    std::optional<double> second = times.size() < 2 ? std::nullopt : std::optional(times[1]);
    const std::vector<TranscriptSegment> lines = segmentsAtTimes(first, second, segments);

    // A point with lines must find its numbers near them; a figure from elsewhere in the
    // transcript does not support it. Without lines the window is empty and the whole transcript
    // serves. Names are looked for in the whole transcript either way.
    std::string checkText = joinedTexts(contextWindow(lines, segments), " ");
    if (checkText.empty()) checkText = sourceLower;
    if (!numbersAppearInSource(cleaned, checkText)) return std::nullopt;
    if (!unseenProperNames(cleaned, sourceLower).empty()) return std::nullopt;

    SummaryPoint point;
    point.id = Uuid::random();
    point.text = std::move(cleaned);
    for (const TranscriptSegment& line : lines) point.sourceSegmentIDs.push_back(line.id);
    // The quote holds the chosen lines, not the wider window used for the number check.
    if (!lines.empty()) point.evidenceQuote = joinedTexts(lines, "\n[…]\n");
    return point;
}

std::vector<TranscriptSegment> segmentsAtTimes(std::optional<double> firstTime, std::optional<double> secondTime,
                                               const std::vector<TranscriptSegment>& segments) {
    if (!firstTime) return {};
    const double low = *firstTime - 1;
    // The max covers a reversed span: "12:40–12:01" is searched as 12:40 alone, from 759 to 761.
    const double high = std::max(*firstTime, secondTime.value_or(*firstTime)) + 1;

    std::vector<TranscriptSegment> lines;
    for (const TranscriptSegment& segment : segments) {
        // Any overlap counts, so a line from 750 to 762 is found for the time 760 although it
        // starts well before.
        if (segment.end >= low && segment.start <= high) lines.push_back(segment);
    }
    if (lines.size() > 3) lines.resize(3);
    if (!lines.empty() || segments.empty()) return lines;

    const TranscriptSegment* nearest = &segments.front();
    for (const TranscriptSegment& segment : segments) {
        // The strict comparison keeps the earlier line when two start equally near.
        if (std::abs(segment.start - *firstTime) < std::abs(nearest->start - *firstTime)) nearest = &segment;
    }
    return {*nearest};
}

std::vector<TranscriptSegment> contextWindow(const std::vector<TranscriptSegment>& pointLines,
                                             const std::vector<TranscriptSegment>& segments) {
    if (pointLines.empty() || segments.empty()) return {};
    auto positionOf = [&](std::int64_t id) {
        return std::find_if(segments.begin(), segments.end(),
                            [id](const TranscriptSegment& segment) { return segment.id == id; });
    };
    // Just the two ends are located, so the point's lines must come in transcript order; lines
    // between them enter the window even if the point does not name them.
    const auto first = positionOf(pointLines.front().id);
    const auto last = positionOf(pointLines.back().id);
    if (first == segments.end() || last == segments.end()) return {};

    // Both steps are clamped to the transcript. With ten segments, a first line at index 1 moves
    // back one place to 0, and a last line at index 8 moves forward one to 9.
    const auto from = first - std::min<std::ptrdiff_t>(2, first - segments.begin());
    const auto through = last + std::min<std::ptrdiff_t>(2, segments.end() - last - 1);
    if (through < from) return {};
    return std::vector<TranscriptSegment>(from, through + 1);
}

// Walking the segments rather than the ids gives transcript order and lists a segment once even if
// its id is repeated.
std::vector<TranscriptSegment> pointLines(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments) {
    std::vector<TranscriptSegment> lines;
    if (point.sourceSegmentIDs.empty()) return lines;
    for (const TranscriptSegment& segment : segments) {
        if (std::find(point.sourceSegmentIDs.begin(), point.sourceSegmentIDs.end(), segment.id) !=
            point.sourceSegmentIDs.end()) {
            lines.push_back(segment);
        }
    }
    return lines;
}

std::optional<double> earliestLineStart(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments) {
    std::optional<double> earliest;
    for (const TranscriptSegment& line : pointLines(point, segments)) {
        earliest = std::min(earliest.value_or(line.start), line.start);
    }
    return earliest;
}

double openingTalkEnd(const std::vector<TranscriptSegment>& segments) {
    // An end at exactly 600 still counts as short.
    return !segments.empty() && segments.back().end > 600 ? 180 : 0;
}

bool isMostlyCyrillic(std::string_view text) {
    std::size_t cyrillic = 0;
    std::size_t latin = 0;
    for (char32_t c : Text::codePoints(scalarPrefix(text, 4000))) {
        if (c >= 0x0400 && c <= 0x04FF) ++cyrillic;
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) ++latin;
    }
    return cyrillic >= latin;
}

bool looksLikeName(std::string_view word) {
    return Text::characterCount(word) > 2 && startsWithUppercase(word) && hasLowercaseAfterFirst(word);
}

// The stem is short so that inflected forms still match: "Олена" gives "олен", which "Олену"
// contains as well.
std::string nameStem(std::string_view word) {
    const std::string lower = Text::lowercased(word);
    return Text::prefix(lower, Text::characterCount(lower) < 5 ? 3 : 4);
}

std::vector<std::string> unseenProperNames(std::string_view text, std::string_view sourceLower) {
    const bool sourceIsCyrillic = isMostlyCyrillic(sourceLower);
    std::vector<std::string> unseen;
    // A colon or semicolon also opens a new piece, so the word after it is exempt like the first
    // word of a sentence.
    for (const std::string& piece : splitAtAnyOf(text, ".!?:;")) {
        const std::vector<std::string> words = splitWords(piece);
        // The first word of a sentence is capitalized anyway.
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (!looksLikeName(word) || isMostlyCyrillic(word) != sourceIsCyrillic) continue;
            // The stem may stand anywhere in the source, even inside a longer word. The source
            // must already be lower-cased, as the stem is.
            if (sourceLower.find(nameStem(word)) == std::string_view::npos) unseen.push_back(word);
        }
    }
    return unseen;
}

}  // namespace tovira
