#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// The words of a text in order: the maximal runs of letters, "'" (U+0027) and
// "’" (U+2019). Every other character separates words; empty words are
// dropped. A combining mark after a letter stays in its word, so a "й"
// written as "и" and a combining breve does not split one.
std::vector<std::string> splitWords(std::string_view text);

// The same with letters alone: apostrophes separate words too, so "п'ятниця"
// gives "п" and "ятниця".
std::vector<std::string> splitLetterRuns(std::string_view text);

// Where a word of splitWords starts and ends, in code points of the text.
struct WordSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<WordSpan> splitWordSpans(std::u32string_view text);

}  // namespace tovira
