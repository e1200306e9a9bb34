/*
 * Judges summary points and model answers by word lists in Ukrainian, Russian and English. The
 * tests of wording lower-case the text first because the lists are lower-case, then look for
 * fragments in it or compare whole words, whichever the list is made for. The two tests that take
 * the transcript read the lines a point rests on, found through pointLines. No state that changes
 * is shared: the static word sets are filled once and only read afterwards.
 */
#include "processing/point_classifiers.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/text.h"
#include "processing/answer_text.h"
#include "processing/point_text_cleaning.h"
#include "processing/split_words.h"

namespace tovira {
namespace {

constexpr std::array<std::string_view, 18> closingPhrases = {
    "про завершення розмови", "про завершення зустрічі", "про закінчення розмови", "про закінчення зустрічі",
    "завершити розмову", "закінчити розмову", "попрощат", "попрощал", "гарного дня", "до побачення",
    "о завершении разговора", "закончить разговор", "хорошего дня", "end the call", "wrap up the call",
    "say goodbye", "said goodbye", "have a good day"};

constexpr std::array<std::string_view, 6> agreementSubjects = {"було", "учасники", "сторони", "they", "it", "the"};

constexpr std::array<std::string_view, 3> secondSubjects = {"was", "parties", "participants"};

// The past tense and the impersonal form part before their endings ("вирішил", "вирішено"), so
// both are listed.
constexpr std::array<std::string_view, 12> agreementStems = {
    "домовил", "вирішил", "погодил", "узгодил", "ухвалил", "домовлено", "вирішено", "погоджено", "узгоджено",
    "ухвалено", "agreed", "decided"};

constexpr std::array<std::string_view, 8> firstPersonWords = {"я", "ми", "i", "we", "i'll", "we'll", "i’ll", "we’ll"};

constexpr std::array<std::string_view, 17> sendStems = {
    "надісл", "надішл", "відправ", "скин", "кину", "кинут", "пересл", "переш", "поділ", "розшар", "надат", "отправ",
    "присл", "вышл", "расшар", "send", "share"};

// Whole words, because a stem could not tell past from future: "скинув" (sent) begins with "скину"
// (will send).
constexpr std::array<std::string_view, 28> sentWords = {
    "надіслав", "надіслала", "надіслали", "відправив", "відправила", "відправили", "скинув", "скинула", "скинули",
    "кинув", "кинула", "кинули", "переслав", "переслала", "переслали", "поділився", "поділилася", "поділилися",
    "отправил", "отправила", "отправили", "скинул", "переслал", "прислал", "прислала", "выслал", "sent", "shared"};

// Infinitives and imperatives stand here too, as they also speak of a sending still ahead.
constexpr std::array<std::string_view, 38> willSendWords = {
    "надішлю", "надішле", "надішлемо", "надішлеш", "надішлете", "надіслати", "відправлю", "відправить",
    "відправимо", "відправиш", "відправити", "скину", "скине", "скинемо", "скинеш", "скинути", "скинь", "скиньте",
    "кину", "кине", "киньте", "перешлю", "перешле", "переслати", "поділюся", "поділюсь", "поділимося", "отправлю",
    "отправит", "отправим", "отправить", "пришлю", "пришлет", "вышлю", "i'll", "we'll", "will", "send"};

constexpr std::array<std::string_view, 12> iWillSendWords = {
    "розшарю", "поділюся", "поділюсь", "скину", "кину", "надішлю", "відправлю", "перешлю", "расшарю", "отправлю",
    "share", "send"};

constexpr std::array<std::string_view, 3> nowWords = {"зараз", "сейчас", "now"};

constexpr std::array<std::string_view, 23> laterMarkers = {
    "завтра", "потім", "пізніше", "згодом", "невдовзі", "ввечері", "після", "тижн", "понеділ", "вівтор", "серед",
    "четвер", "п'ятниц", "п’ятниц", "субот", "неділ", "потом", "позже", "после", "tomorrow", "later", "after",
    "next"};

constexpr std::array<std::string_view, 4> russianOnlyLetters = {"ы", "э", "ъ", "ё"};

// Catches Russian text that happens to use none of the four letters above, such as "нужно" or
// "или".
constexpr std::array<std::string_view, 67> russianWords = {
    "что", "это", "который", "которая", "которые", "которых", "нужно", "нужен", "сейчас", "также", "поэтому",
    "только", "когда", "если", "его", "надо", "можно", "нет", "ещё", "еще", "сделать", "сделаем", "будет", "будут",
    "сегодня", "хорошо", "спасибо", "конечно", "решили", "обсудить", "обсудили", "отправить", "письмо", "неделе",
    "неделю", "встреча", "встречу", "встречи", "договорились", "пожалуйста", "более", "менее", "очень", "как",
    "где", "тогда", "потому", "почему", "было", "или", "вообще", "всегда", "никогда", "сколько", "здесь", "теперь",
    "случаев", "случае", "звонок", "звонка", "цель", "работа", "работы", "делать", "сделали", "нужна", "нужны"};

constexpr std::array<std::string_view, 3> russianWordBeginnings = {"созвон", "обсужд", "отправл"};

bool holdsAny(const std::vector<std::string>& words, const std::unordered_set<std::string_view>& set) {
    return std::any_of(words.begin(), words.end(), [&set](const std::string& word) { return set.contains(word); });
}

}  // namespace

std::optional<std::string> agreementsBlock(std::string_view answer) {
    const std::vector<std::string> lines = splitLines(answer);
    // The trimmed marks let "## Домовленості:" and "- **Agreements:**" count as headers; the first
    // such line wins.
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        const std::string key = Text::lowercased(trimmingWhitespaceAnd(line, U"*#-•"));
        return key.starts_with("домовленості") || key.starts_with("agreements");
    });
    if (header == lines.end()) return std::nullopt;

    // In "**Agreements:** send it" the second pair of asterisks follows the colon and would
    // otherwise end up in the block.
    const std::string headerLine = replacingAll(*header, "**", "");
    const std::size_t colon = headerLine.find(':');
    // Text on the header line itself opens the block; a header without a colon adds an empty line
    // that the trimming removes.
    std::vector<std::string> block = {colon == std::string::npos ? std::string() : headerLine.substr(colon + 1)};
    block.insert(block.end(), header + 1, lines.end());
    std::string text = Text::trimmingWhitespaceAndNewlines(joined(block, "\n"));
    if (text.empty()) return std::nullopt;
    return text;
}

bool isClosingRemark(std::string_view text) { return containsAnyOf(Text::lowercased(text), closingPhrases); }

// Skips an opening subject and then tests one word only. "It was decided" loses "it" and "was" and
// is left with "decided"; "Вирішили" is tested at once. A subject outside the list, as in "Команда
// вирішила", gives false.
bool isAgreementPhrase(std::string_view text) {
    std::vector<std::string> words = splitWords(Text::lowercased(text));
    if (!words.empty() && isOneOf(words.front(), agreementSubjects)) {
        words.erase(words.begin());
        if (!words.empty() && isOneOf(words.front(), secondSubjects)) words.erase(words.begin());
    }
    return !words.empty() && startsWithAnyOf(words.front(), agreementStems);
}

bool startsWithFirstPerson(std::string_view text) {
    const std::vector<std::string> words = splitWords(Text::lowercased(text));
    return !words.empty() && isOneOf(words.front(), firstPersonWords);
}

bool restsOnOpeningOnly(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments) {
    if (segments.empty()) return false;
    // The latest end time is taken whatever the order of the segments; on an empty list there
    // would be nothing to dereference, hence the return above.
    const double length = std::max_element(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
                              return a.end < b.end;
                          })->end;
    if (length < 600 || point.sourceSegmentIDs.empty()) return false;
    const std::vector<TranscriptSegment> lines = pointLines(point, segments);
    // all_of is true for an empty list, so a point whose IDs name no segment has to be ruled out
    // first.
    return !lines.empty() &&
           std::all_of(lines.begin(), lines.end(), [](const TranscriptSegment& line) { return line.start < 30; });
}

bool sentDuringCall(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments) {
    // A point that does not speak of sending is settled here, before its lines are gathered.
    if (!containsAnyOf(Text::lowercased(point.text), sendStems)) return false;
    static const std::unordered_set<std::string_view> sent = wordSet(sentWords);
    static const std::unordered_set<std::string_view> willSend = wordSet(willSendWords);
    static const std::unordered_set<std::string_view> iWillSend = wordSet(iWillSendWords);

    const std::string src = Text::lowercased(joinedTexts(pointLines(point, segments), " "));
    const std::vector<std::string> words = splitWords(src);
    // A word of a sending still ahead anywhere in the lines cancels this test but does not settle
    // the answer: the sentence test below can still give true.
    if (holdsAny(words, sent) && !holdsAny(words, willSend)) return true;

    // "Зараз скину": being sent as they speak, unless put off to later.
    return std::ranges::any_of(splitAtAnyOf(src, ".!?"), [&](const std::string& sentence) {
        const std::vector<std::string> sentenceWords = splitWords(sentence);
        const bool now = std::any_of(sentenceWords.begin(), sentenceWords.end(),
                                     [](const std::string& word) { return isOneOf(word, nowWords); });
        // All three conditions concern one sentence: "зараз скину" counts, "зараз скину, решту
        // завтра" does not, and a "завтра" in another sentence has no effect.
        return now && holdsAny(sentenceWords, iWillSend) && !containsAnyOf(sentence, laterMarkers);
    });
}

// One letter or one word is enough, so a single Russian word in a Ukrainian text gives true.
bool looksRussian(std::string_view text) {
    const std::string lower = Text::lowercased(text);
    if (containsAnyOf(lower, russianOnlyLetters)) return true;
    static const std::unordered_set<std::string_view> words = wordSet(russianWords);
    const std::vector<std::string> runs = splitLetterRuns(lower);
    return std::any_of(runs.begin(), runs.end(), [](const std::string& word) {
        return words.contains(word) || startsWithAnyOf(word, russianWordBeginnings);
    });
}

}  // namespace tovira
