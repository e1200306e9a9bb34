/*
 * Cuts, trims, replaces, joins and tests text, without any state between calls. Work that depends
 * on the kind of character first decodes the text into code points, because a letter or line break
 * may take several bytes. Plain searches for whole strings stay on the bytes. The functions leave
 * their input untouched and return new strings, except wordSet(), whose result still points into
 * its input.
 */
#include "processing/answer_text.h"

#include <algorithm>

#include "base/text.h"

namespace tovira {

std::vector<std::string> splitLines(std::string_view text) {
    const std::u32string codePoints = Text::codePoints(text);
    std::vector<std::string> lines;
    std::u32string line;
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        const char32_t c = codePoints[i];
        // The range from LF to CR also takes in VT and FF, which lie between them.
        const bool isBreak = (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
        if (!isBreak) {
            line.push_back(c);
            continue;
        }
        // Steps over the LF of a CR LF pair, so "a\r\nb" gives "a" and "b" with no empty line
        // between. LF followed by CR still counts as two breaks.
        if (c == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n') ++i;
        lines.push_back(Text::fromCodePoints(line));
        line.clear();
    }
    // Added even when empty, so the result has at least one line.
    lines.push_back(Text::fromCodePoints(line));
    return lines;
}

std::string boundedWhitespaceRuns(std::string_view text) {
    std::size_t run = 0;
    bool cut = false;
    std::u32string kept;
    for (char32_t c : Text::codePoints(text)) {
        // Blanks, tabs and line breaks count together as one run. Of ten in a row the first eight
        // are kept and two dropped; the next other character sets the count back to zero.
        run = Text::isWhitespaceOrNewline(c) ? run + 1 : 0;
        if (run > maxWhitespaceRun) {
            cut = true;
            continue;
        }
        kept.push_back(c);
    }
    return cut ? Text::fromCodePoints(kept) : std::string(text);
}

std::string replacingAll(std::string_view text, std::string_view target, std::string_view replacement) {
    // An empty target is found at every position without moving `from` forward, so the loop below
    // would not end.
    if (target.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(target); at != std::string_view::npos; at = text.find(target, from)) {
        result.append(text.substr(from, at - from));
        result.append(replacement);
        // Continues behind the match in the original text: "aa" replaced by "a" in "aaaaa" matches
        // at 0 and 2, and the last "a" is copied as the tail, giving "aaa".
        from = at + target.size();
    }
    result.append(text.substr(from));
    return result;
}

std::string trimmingWhitespaceAnd(std::string_view text, std::u32string_view characters) {
    return Text::trimming(text, [characters](char32_t c) {
        return Text::isWhitespaceOrNewline(c) || characters.find(c) != std::u32string_view::npos;
    });
}

std::string trimmingCharacters(std::string_view text, std::u32string_view characters) {
    return Text::trimming(text, [characters](char32_t c) { return characters.find(c) != std::u32string_view::npos; });
}

std::vector<std::string> splitAtAnyOf(std::string_view text, std::string_view separators) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // For "a, b" cut at ", " the pieces are [0, 1), the empty [2, 2), which is dropped, and [3,
    // 4). Then start becomes 5, past the size of 4, and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) result.append(separator);
        result.append(pieces[i]);
    }
    return result;
}

bool isOneOf(std::string_view word, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::unordered_set<std::string_view> wordSet(std::span<const std::string_view> list) {
    // The set holds views, not copies, so the characters behind `list` must outlive it.
    return {list.begin(), list.end()};
}

bool containsAnyOf(std::string_view text, std::span<const std::string_view> needles) {
    // An empty needle is found in every text; an empty list gives false.
    return std::any_of(needles.begin(), needles.end(),
                       [text](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

bool startsWithAnyOf(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](std::string_view prefix) { return text.starts_with(prefix); });
}

bool startsWithUppercase(std::string_view text) {
    const std::u32string codePoints = Text::codePoints(text);
    return !codePoints.empty() && Text::isUppercaseLetter(codePoints.front());
}

bool startsWithLowercase(std::string_view text) {
    const std::u32string codePoints = Text::codePoints(text);
    return !codePoints.empty() && Text::isLowercaseLetter(codePoints.front());
}

bool hasLowercaseAfterFirst(std::string_view text) {
    const std::u32string codePoints = Text::codePoints(text);
    // The size is tested first, as begin() + 1 is not valid for an empty text.
    return codePoints.size() > 1 && std::any_of(codePoints.begin() + 1, codePoints.end(), Text::isLowercaseLetter);
}

bool containsDigit(std::string_view text) {
    const std::u32string codePoints = Text::codePoints(text);
    return std::any_of(codePoints.begin(), codePoints.end(), Text::isDecimalDigit);
}

}  // namespace tovira
