/*
 * Cuts text into words with one scanner, spans, which takes the test for a word character as a
 * parameter. The public functions differ in that test and in their result: words turns the spans
 * back into UTF-8 strings, while splitWordSpans hands out the positions.
 */
#include "processing/split_words.h"

#include "base/text.h"

namespace tovira {
namespace {

template <typename IsWordCharacter>
std::vector<WordSpan> spans(std::u32string_view text, IsWordCharacter isWordCharacter) {
    std::vector<WordSpan> result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isWordCharacter(text[i])) {
            ++i;
            continue;
        }
        // The character here passed the word test itself. A combining mark can continue a word but
        // not open one, so a mark after a blank is skipped.
        const std::size_t begin = i;
        while (i < text.size() && (isWordCharacter(text[i]) || Text::isCombiningMark(text[i]))) ++i;
        result.push_back({begin, i});
    }
    return result;
}

bool isLetterOrApostrophe(char32_t c) { return c == U'\'' || c == U'’' || Text::isLetter(c); }

template <typename IsWordCharacter>
std::vector<std::string> words(std::string_view text, IsWordCharacter isWordCharacter) {
    const std::u32string codePoints = Text::codePoints(text);
    std::vector<std::string> result;
    for (const WordSpan& span : spans(codePoints, isWordCharacter)) {
        result.push_back(
            Text::fromCodePoints(std::u32string_view(codePoints).substr(span.begin, span.end - span.begin)));
    }
    return result;
}

}  // namespace

std::vector<std::string> splitWords(std::string_view text) { return words(text, isLetterOrApostrophe); }

std::vector<std::string> splitLetterRuns(std::string_view text) {
    return words(text, [](char32_t c) { return Text::isLetter(c); });
}

std::vector<WordSpan> splitWordSpans(std::u32string_view text) { return spans(text, isLetterOrApostrophe); }

}  // namespace tovira
