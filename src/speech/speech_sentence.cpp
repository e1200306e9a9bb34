/*
 * Turns timed words into timed sentences in one pass. The loop gathers words in a group and
 * decides after each one whether to close it; closing cleans, joins and corrects the text, then
 * empties the group for the next word. Times come from the group's first and last word, so
 * removing tokens does not shift them.
 */
#include "speech/speech_sentence.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "base/regex.h"
#include "base/text.h"

namespace tovira {
namespace {

constexpr double pauseSeconds = 1;
constexpr double shortestSentenceSeconds = 2;
constexpr double longestSentenceSeconds = 20;

bool endsSentence(std::string_view text) {
    static constexpr std::array<std::string_view, 4> marks{".", "?", "!", "…"};
    for (std::string_view mark : marks) {
        if (text.ends_with(mark)) return true;
    }
    return false;
}

std::string withoutUnknownTokens(std::string text) {
    static constexpr std::string_view unknown = "<unk>";
    // The search resumes at the same position because the erase moves the rest of the text there:
    // "a<unk><unk>b" becomes "a<unk>b", then "ab".
    for (std::size_t at = text.find(unknown); at != std::string::npos; at = text.find(unknown, at)) {
        text.erase(at, unknown.size());
    }
    return text;
}

// The recognizer writes the perfective forms of "надіслати" with the stem of
// "надійти"; no form of "надійти" is spelt like these.
std::string correctVerbForms(std::string_view text) {
    static const Regex stem("\\b([Нн])адійшл(ю|еш|е|емо|ете|ють)\\b");
    return stem.replacingAll(text, "$1адішл$2");
}

}  // namespace

std::vector<SpeechSentence> groupSentences(const std::vector<TimedWord>& words) {
    std::vector<SpeechSentence> sentences;
    std::vector<TimedWord> group;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const TimedWord& word = words[index];
        group.push_back(word);
        const bool pause = index + 1 < words.size() && words[index + 1].start - word.end > pauseSeconds;
        const double span = word.end - group.front().start;
        const bool tooLong = span > longestSentenceSeconds;
        // A closing mark adds just the 2 s test; a pause or an overlong span closes either way. A
        // 0.5 s "Так." stays open if the next word starts 0.8 s after it, but closes if that gap
        // is 1.2 s.
        const bool closes =
            endsSentence(word.text) ? span >= shortestSentenceSeconds || pause || tooLong : pause || tooLong;
        if (closes) appendSentence(group, sentences);
    }
    // Flushes the words still open at the end, since the last word has no following pause to close
    // it; if it closed its group, this call does nothing.
    appendSentence(group, sentences);
    return sentences;
}

void appendSentence(std::vector<TimedWord>& group, std::vector<SpeechSentence>& sentences) {
    if (group.empty()) return;
    std::string joined;
    for (const TimedWord& word : group) {
        std::string text = withoutUnknownTokens(word.text);
        if (Text::trimmingWhitespace(text).empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += text;
    }
    const std::string text = correctVerbForms(Text::trimmingWhitespaceAndNewlines(joined));
    if (!text.empty()) sentences.push_back({group.front().start, group.back().end, text});
    group.clear();
}

}  // namespace tovira
