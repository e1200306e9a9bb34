#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tovira {

// Small text tools that every reader of the language model's answers shares.

// The lines of a text, cut at every line break: LF, VT, FF, CR, NEL, U+2028
// and U+2029, with CR LF counting as one break. A text ending in a break
// gives an empty last line; the empty text gives one empty line.
std::vector<std::string> splitLines(std::string_view text);

// The text with every run of white space (line breaks included) longer than
// `maxWhitespaceRun` cut to its first characters. No rule on answers or
// points matches such a run differently from its first eight characters,
// yet the cost of several grows with the cube of its length; answers
// without such runs are left as they are.
inline constexpr std::size_t maxWhitespaceRun = 8;
std::string boundedWhitespaceRuns(std::string_view text);

// Every occurrence of `target` replaced by `replacement`, in one pass from
// the left: what a replacement inserts is not searched again, so "    " with
// "  " replaced by " " gives "  ".
std::string replacingAll(std::string_view text, std::string_view target, std::string_view replacement);

// Drops from both ends the white space, the line breaks and the code points
// of `characters`.
std::string trimmingWhitespaceAnd(std::string_view text, std::u32string_view characters);
// Drops from both ends the code points of `characters` alone.
std::string trimmingCharacters(std::string_view text, std::u32string_view characters);

// The pieces of a text between any of the (ASCII) `separators`, empty pieces
// dropped: the words between blanks, the sentences between ".!?".
std::vector<std::string> splitAtAnyOf(std::string_view text, std::string_view separators);

std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

// Whether `word` is one of `list`, and the list as a set for the long lists
// tested over and over.
bool isOneOf(std::string_view word, std::span<const std::string_view> list);
std::unordered_set<std::string_view> wordSet(std::span<const std::string_view> list);

bool containsAnyOf(std::string_view text, std::span<const std::string_view> needles);
bool startsWithAnyOf(std::string_view text, std::span<const std::string_view> prefixes);

// Whether the first code point is an upper-case (lower-case) letter.
bool startsWithUppercase(std::string_view text);
bool startsWithLowercase(std::string_view text);
// Whether some code point after the first is a lower-case letter.
bool hasLowercaseAfterFirst(std::string_view text);
// Whether some code point is a decimal digit of any script.
bool containsDigit(std::string_view text);

}  // namespace tovira
