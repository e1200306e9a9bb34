/*
 * Cleans and checks the wording of summary points by fixed word lists, patterns and the
 * transcript. The functions that take a point and return one hand it back unchanged when their
 * condition fails, so they can follow one another. Two of them cut names or days that the
 * transcript lines behind or around the point do not bear out, while acceptRewrite takes or
 * refuses a model's new wording as a whole. startsWithAction is the shared test for a leading
 * verb, used by looksLikeAction and stripNeedLeadIn.
 */
#include "processing/point_rewriting_rules.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/regex.h"
#include "base/text.h"
#include "processing/answer_text.h"
#include "processing/number_check.h"
#include "processing/point_text_cleaning.h"
#include "processing/split_words.h"

namespace tovira {
namespace {

// What a model writes where it knows no owner.
constexpr std::array<std::string_view, 7> placeholderOwners = {
    "виконавець", "відповідальний", "відповідальна", "хтось", "assignee", "owner", "someone"};

constexpr std::array<std::string_view, 8> needLeadIns = {
    "нам потрібно ", "нам треба ", "нам необхідно ", "потрібно ", "треба ", "необхідно ", "we need to ", "need to "};

constexpr std::array<std::string_view, 9> infinitiveEndings = {
    "ати", "яти", "ити", "іти", "ути", "сти", "зти", "тися", "тись"};

// "Звіти" ends like "робити" and is no action.
constexpr std::array<std::string_view, 15> pluralNounsLikeInfinitives = {
    "результати", "кандидати", "формати", "сертифікати", "депутати", "звіти", "квіти", "кредити", "ліміти",
    "депозити", "аудити", "візити", "маршрути", "інститути", "атрибути"};

constexpr std::array<std::string_view, 46> englishActionVerbs = {
    "send", "share", "prepare", "check", "confirm", "estimate", "schedule", "discuss", "review", "update", "write",
    "draft", "call", "book", "finish", "test", "translate", "ask", "follow", "find", "create", "add", "make", "fix",
    "plan", "organize", "organise", "contact", "email", "clarify", "calculate", "decide", "complete", "submit",
    "deliver", "arrange", "invite", "set", "look", "meet", "agree", "pay", "order", "buy", "move", "talk"};

// Word parts that make a line an action wherever they stand: promises,
// obligations, deadlines, the verbs of sending and preparing.
constexpr std::array<std::string_view, 90> actionMarkers = {
    "буде ", "будуть ", "будемо", "буду ", "надішл", "надіш", "надісл", "записат", "написат", "зателефон",
    "подзвон", "підготу", "уточн", "з'ясу", "зробит", "зробим", "зроблю", "поверн", "зустрін", "забер", "передаст",
    "передам", "перевір", "запланува", "проговор", "розбер", "напиш", "відправ", "організу", "призначит", "домовил",
    "треба", "потрібно", "має ", "мають ", "маємо", "повинн", "до п'ятниці", "до понеділка", "до кінця",
    "наступного тижня", "завтра", "пришл", "отправ", "подготов", "уточнит", "встрет", "сделает", "сделаем", "нужно",
    "надо", "перешл", "перепит", "покаж", "описат", "опиші", "опишу", "проконсульт", "під'їх", "під’їх", "спробую",
    "спробує", "спробуємо", "подъед", "попробую", "пообіця", "доручи", "попроси", "надат", "переглян", "повідом",
    "сообщ", "promised", "asked to", "will ", "'ll ", "need to", "needs to", "going to", "agreed to", "plan to",
    "plans to", "has to", "have to", "by monday", "by friday", "next week", "tomorrow", "follow up", "follows up"};

constexpr std::array<std::string_view, 4> nameConnectors = {"та", "і", "й", "and"};

constexpr std::array<std::string_view, 2> groupWords = {"інші", "others"};

// Words that open a sentence and are no names, even with a comma after them.
constexpr std::array<std::string_view, 34> fillerWords = {
    "так", "добре", "окей", "слухай", "слухайте", "дивись", "дивіться", "тобто", "значить", "коротше", "ладно",
    "хорошо", "привіт", "привет", "дякую", "спасибі", "спасибо", "отже", "звісно", "зрозуміло", "тоді", "власне",
    "смотри", "слушай", "короче", "well", "yes", "okay", "right", "sure", "thanks", "hello", "look", "listen"};

// The words that name one day or period, in the order they are tried; a
// word that fits none stands for itself by its first 5 characters.
const std::vector<std::vector<std::string_view>>& dayStemGroups() {
    // Stems have no apostrophe because both the day word and the transcript lose theirs before the
    // comparison. One group holds all languages, so a "Friday" in the point is borne out by
    // "п'ятницю" in the transcript.
    static const std::vector<std::vector<std::string_view>> groups = {
        {"понеділ", "понедельн", "monday"},
        {"вівтор", "вторн", "tuesday"},
        {"серед", "сред", "wednesday"},
        {"четвер", "thursday"},
        {"пятниц", "friday"},
        {"субот", "суббот", "saturday"},
        {"неділ", "воскресен", "sunday"},
        {"тижн", "тижд", "недел", "week"},
        {"місяц", "месяц", "month"},
        {"завтр", "tomorrow"},
        {"післязавтр", "послезавтр", "day after tomorrow"},
    };
    return groups;
}

// A day, week, month or "завтра" with its preposition and qualifier
// ("до наступного понеділка", "by next friday"); group 1 is the day word.
const Regex& dayPhrasePattern() {
    static const Regex pattern = []() noexcept {
        // Only the day word is required: a bare "завтра" matches as well as "до наступного
        // понеділка". The blanks before the phrase belong to the match, so erasing it leaves one
        // gap, not two.
        return Regex(
            R"re(\s*(?:(?:до|у|в|на|по|к|by|on)\s+)?(?:наступн\p{L}*|ць\p{L}+|следующ\p{L}*|эт\p{L}+|next|this|кінц\p{L}*|конц\p{L}*|the end of\s+the|the end of)?\s*\b(понеділ\p{L}*|вівтор\p{L}*|серед[ауиі]|четвер\p{L}*|п['’ʼ]?ятниц\p{L}*|субот\p{L}*|неділ\p{L}*|понедельн\p{L}*|вторн\p{L}*|сред[аыу]|пятниц\p{L}*|суббот\p{L}*|воскресен\p{L}*|monday|tuesday|wednesday|thursday|friday|saturday|sunday|тижн\p{L}*|тижд\p{L}*|недел\p{L}*|week|місяц\p{L}*|месяц\p{L}*|month|завтр\p{L}*|післязавтр\p{L}*|послезавтр\p{L}*|tomorrow)\b)re");
    }();
    return pattern;
}

// The first word and the rest after the blanks that follow it; the rest is
// empty for a text of one word.
struct FirstWord {
    std::string_view word;
    std::string_view rest;
};
FirstWord splitAtFirstBlank(std::string_view text) {
    // min turns "not found" into the text's length, which substr accepts and answers with an empty
    // view. " send it" gives start 1, end 5 and restStart 6.
    const std::size_t start = std::min(text.find_first_not_of(' '), text.size());
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::size_t restStart = std::min(text.find_first_not_of(' ', end), text.size());
    return {text.substr(start, end - start), text.substr(restStart)};
}

std::string withoutApostrophes(std::string_view text) {
    std::string result = replacingAll(text, "’", "");
    result = replacingAll(result, "'", "");
    return replacingAll(result, "ʼ", "");
}

}  // namespace

SummaryPoint dropPlaceholderAssignee(SummaryPoint point) {
    const FirstWord first = splitAtFirstBlank(point.text);
    // "Owner sends the report" becomes "Sends the report". A text that is the placeholder alone
    // stays, since nothing would be left of it.
    if (first.rest.empty() || !isOneOf(Text::lowercased(first.word), placeholderOwners)) return point;
    point.text = Text::capitalizedFirstCharacter(first.rest);
    return point;
}

// Expects lower-cased text: the lists are lower-case and nothing here converts it.
bool startsWithAction(std::string_view text) {
    const std::vector<std::string> words = splitWords(text);
    if (words.empty()) return false;
    const std::string& word = words.front();
    static const std::unordered_set<std::string_view> pluralNouns = wordSet(pluralNounsLikeInfinitives);
    static const std::unordered_set<std::string_view> verbs = wordSet(englishActionVerbs);
    const bool endsLikeInfinitive = std::any_of(infinitiveEndings.begin(), infinitiveEndings.end(),
                                                [&word](std::string_view ending) { return word.ends_with(ending); });
    // The minimum of 5 characters keeps out short nouns with the same ending, such as "мати";
    // longer ones, such as "звіти", are in the noun list.
    if (Text::characterCount(word) >= 5 && endsLikeInfinitive && !pluralNouns.contains(word)) return true;
    return verbs.contains(word);
}

bool looksLikeAction(std::string_view text) {
    const std::string lower = Text::lowercased(text);
    return containsAnyOf(lower, actionMarkers) || startsWithAction(lower);
}

SummaryPoint stripNeedLeadIn(SummaryPoint point) {
    const std::string lower = Text::lowercased(point.text);
    const auto leadIn = std::find_if(needLeadIns.begin(), needLeadIns.end(),
                                     [&lower](std::string_view candidate) { return lower.starts_with(candidate); });
    if (leadIn == needLeadIns.end()) return point;

    // The lead-in is measured in characters and then turned into bytes of the original text, as
    // lower-casing need not keep byte lengths. "Нам треба " has 10 characters and 18 bytes, so the
    // rest starts at byte 18.
    const std::string rest = point.text.substr(Text::prefix(point.text, Text::characterCount(*leadIn)).size());
    const std::string restLower = Text::lowercased(rest);

    // "Нам треба терміново підготувати …": an adverb between the lead-in and
    // the action.
    bool adverbFollowedByAction = false;
    const FirstWord first = splitAtFirstBlank(restLower);
    // An ending in "о" marks the adverb; "ого" and "его" are left out as adjective endings
    // ("нового"), and "було" as a verb.
    if (!first.rest.empty() && Text::characterCount(first.word) >= 4 && first.word.ends_with("о") &&
        first.word != "було" && !first.word.ends_with("ого") && !first.word.ends_with("его")) {
        adverbFollowedByAction = startsWithAction(first.rest);
    }

    // The English lead-ins already imply a verb. After the others one has to be found: "Треба
    // підготувати звіт" becomes "Підготувати звіт", but "Треба більше часу" stays, as "Більше
    // часу" would no longer state a need.
    if (leadIn->ends_with(" to ") || startsWithAction(restLower) || adverbFollowedByAction) {
        point.text = Text::capitalizedFirstCharacter(rest);
    }
    return point;
}

std::set<std::string> nameStems(const std::vector<TranscriptSegment>& segments) {
    static const std::unordered_set<std::string_view> fillers = wordSet(fillerWords);
    std::set<std::string> stems;
    for (const TranscriptSegment& segment : segments) {
        for (const std::string& sentenceText : splitAtAnyOf(segment.text, ".!?")) {
            // Spans are offsets in characters, so the sentence is held as code points; the
            // character right after a word can then be read by index.
            const std::u32string sentence = Text::codePoints(sentenceText);
            const std::vector<WordSpan> spans = splitWordSpans(sentence);
            for (std::size_t i = 0; i < spans.size(); ++i) {
                const std::string word = Text::fromCodePoints(
                    std::u32string_view(sentence).substr(spans[i].begin, spans[i].end - spans[i].begin));
                if (i == 0) {
                    // A sentence starts with a capital anyway: its first word
                    // is a name only when it addresses someone.
                    const bool addressed = spans[i].end < sentence.size() && sentence[spans[i].end] == U',';
                    // "Олено, надішли звіт" can give a name, while "Добре, надішлю" has the comma
                    // too and is held back by the filler list.
                    if (!addressed || fillers.contains(Text::lowercased(word))) continue;
                }
                if (looksLikeName(word)) stems.insert(nameStem(word));
            }
        }
    }
    return stems;
}

SummaryPoint dropUnsupportedLeadingNames(SummaryPoint point, const std::vector<TranscriptSegment>& segments) {
    // Two sources are weighed: the whole transcript tells which words are names, and the point's
    // own lines tell whether those people are mentioned there. Without lines there is nothing to
    // judge by.
    const std::string src = Text::lowercased(joinedTexts(pointLines(point, segments), " "));
    if (src.empty()) return point;
    const std::set<std::string> known = nameStems(segments);
    const std::vector<std::string> words = splitAtAnyOf(point.text, " ");

    std::vector<std::string> names;
    // Stays at the end when every word is a name or connector; then no statement would be left
    // after the cut, and the point is returned unchanged.
    std::size_t stop = words.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string w = trimmingCharacters(words[i], U",");
        if (!w.empty() && startsWithUppercase(w) && Text::characterCount(w) > 2 && known.contains(nameStem(w))) {
            names.push_back(w);
            continue;
        }
        if (names.empty()) return point;
        if (isOneOf(Text::lowercased(w), nameConnectors)) continue;
        // "Олена, Петро та інші вирішили": the group goes with the names.
        stop = isOneOf(Text::lowercased(words[i]), groupWords) ? i + 1 : i;
        break;
    }
    // A capitalised word after the names may be one more name the transcript does not show, so
    // cutting in front of it could leave half a name.
    if (names.empty() || stop >= words.size() || !startsWithLowercase(words[stop])) return point;
    const bool linesNameSomeone = std::any_of(names.begin(), names.end(), [&src](const std::string& name) {
        return src.find(nameStem(name)) != std::string::npos;
    });
    if (linesNameSomeone) return point;
    // In "Олена, Петро та інші вирішили" the words are numbered 0 to 4 and stop is 4, so
    // "Вирішили" is left.
    point.text = Text::capitalizedFirstCharacter(
        joined(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(stop), words.end()), " "));
    return point;
}

SummaryPoint dropUnsupportedDayMentions(SummaryPoint point, const std::vector<TranscriptSegment>& segments) {
    const std::vector<TranscriptSegment> lines = pointLines(point, segments);
    const std::vector<TranscriptSegment> window = lines.empty() ? segments : contextWindow(lines, segments);
    const std::string src = withoutApostrophes(Text::lowercased(joinedTexts(window, " ")));

    std::string text = boundedWhitespaceRuns(point.text);
    const std::vector<RegexMatch> matches = dayPhrasePattern().allMatches(text);
    // The matches give offsets into the text as it was searched, so that state is kept while text
    // is being cut.
    const std::string searched = text;
    bool removed = false;
    // Going from the last match to the first keeps the offsets of the matches still to come valid
    // after each erase.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const std::string word = withoutApostrophes(Text::lowercased(*match->group(searched, 1)));
        const std::string ownStem = Text::prefix(word, 5);
        std::vector<std::string_view> group = {ownStem};
        for (const std::vector<std::string_view>& candidate : dayStemGroups()) {
            if (std::any_of(candidate.begin(), candidate.end(),
                            [&word](std::string_view stem) { return word.starts_with(stem); })) {
                group = candidate;
                break;
            }
        }
        const bool named = std::any_of(group.begin(), group.end(),
                                       [&src](std::string_view stem) { return src.find(stem) != std::string::npos; });
        if (named) continue;
        const TextRange range = match->range();
        text.erase(range.begin, range.size());
        removed = true;
    }
    // Without a removal the original comes back, not the copy that went through
    // boundedWhitespaceRuns.
    if (!removed) return point;

    // Repairs what the cuts leave: "(до п'ятниці)" shrinks to "()" and goes. Double blanks are
    // reduced before the blank in front of a full stop or comma is removed, because those steps
    // match one blank.
    text = Regex(R"re(\s*\(\s*\))re").replacingAll(boundedWhitespaceRuns(text), "");
    text = replacingAll(text, "  ", " ");
    text = replacingAll(text, " .", ".");
    text = replacingAll(text, " ,", ",");
    point.text = Text::trimmingWhitespaceAndNewlines(text);
    return point;
}

std::optional<std::string> acceptRewrite(const SummaryPoint& point, std::string_view answer,
                                         const std::vector<TranscriptSegment>& segments) {
    const std::string src = Text::lowercased(joinedTexts(segments, " "));
    // The first line that is neither empty nor a heading decides; a refusal there ends the search,
    // and later lines are not tried.
    for (const std::string& line : splitLines(answer)) {
        const std::string candidate = stripListMarker(Text::trimmingWhitespaceAndNewlines(line));
        if (candidate.empty() || candidate.ends_with(":")) continue;
        // Equality works both ways: a rewrite may neither add a digit run nor lose one. "10.30"
        // for "10:30" passes, since both give 10 and 30.
        if (numberParts(candidate) != numberParts(point.text)) return std::nullopt;
        if (!unseenProperNames(candidate, src).empty()) return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

}  // namespace tovira
