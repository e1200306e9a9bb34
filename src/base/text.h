#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// Text operations over UTF-8. A "character" is a user-perceived character (an
// extended grapheme cluster): "é" written as e and a combining accent is one
// character, and so is a family emoji joined with zero-width joiners.
// Malformed UTF-8 never fails: a bad byte counts as one U+FFFD where code
// points are read, and is copied through unchanged where text is cut.
//
// A locale is an ICU locale id ("uk_UA", "en_US", "tr"); an empty one is the
// root locale, which gives the language-neutral behaviour.
//
// Every function is safe to call from any thread.
class Text {
public:
    Text() = delete;

    // Characters.
    static std::size_t characterCount(std::string_view text);
    // The first `count` characters, the whole text when it has fewer.
    static std::string prefix(std::string_view text, std::size_t count);
    static std::vector<std::string> characters(std::string_view text);
    // Where the words of `text` begin and end, as byte offsets from 0 to the
    // size, by the locale's word breaks: a word, a run of white space and a
    // mark of punctuation each lie between two neighbouring offsets ("п’ять"
    // and "3,5" are one word each).
    static std::vector<std::size_t> wordBoundaries(std::string_view text, std::string_view locale = {});

    // Case mapping with the full Unicode mappings ("ß" upper-cases to "SS"),
    // in `locale` (Turkish maps "i" to "İ").
    static std::string uppercased(std::string_view text, std::string_view locale = {});
    static std::string lowercased(std::string_view text, std::string_view locale = {});
    // The first character upper-cased, the rest unchanged: a day title whose
    // weekday the locale writes in lower case starts with a capital.
    static std::string capitalizedFirstCharacter(std::string_view text, std::string_view locale = {});

    // Unicode scalars. Encoding replaces a surrogate or a value beyond
    // U+10FFFF by U+FFFD.
    static std::u32string codePoints(std::string_view text);
    static std::string fromCodePoints(std::u32string_view codePoints);

    // Classes of a code point, by Unicode general category.
    static bool isLetter(char32_t c);             // L*
    static bool isUppercaseLetter(char32_t c);    // Lu
    static bool isLowercaseLetter(char32_t c);    // Ll
    static bool isDecimalDigit(char32_t c);       // Nd
    static bool isAlphanumeric(char32_t c);       // L* or Nd
    static bool isPunctuation(char32_t c);        // P*
    static bool isSymbol(char32_t c);             // S*
    static bool isCombiningMark(char32_t c);      // M*
    // Horizontal white space: tab and Zs (no line breaks).
    static bool isWhitespace(char32_t c);
    // White space and line breaks: tab, LF, VT, FF, CR, NEL, Zs, Zl, Zp.
    static bool isWhitespaceOrNewline(char32_t c);

    // Drops the leading and trailing code points for which `drop` holds.
    static std::string trimming(std::string_view text, const std::function<bool(char32_t)>& drop);
    static std::string trimmingWhitespace(std::string_view text);
    static std::string trimmingWhitespaceAndNewlines(std::string_view text);

    // Unicode canonical equivalence: "é" precomposed equals e with a
    // combining acute accent.
    static bool canonicallyEquivalent(std::string_view a, std::string_view b);
    static std::string nfc(std::string_view text);

    // Collation order of `locale` ("ґ" sorts after "г" in Ukrainian).
    static std::weak_ordering localizedCompare(std::string_view a, std::string_view b, std::string_view locale);
    // The order file managers show names in: like localizedCompare, with runs
    // of digits compared by their value ("file 9" before "file 10").
    static std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b,
                                                       std::string_view locale);
    // Whether `needle` occurs in `text`, ignoring case and diacritics
    // ("cafe" is found in "Café", "ЗуСтріч" in "зустріч"; "и" is found in "й"
    // and "і" in "ї", whose marks are diacritics too). Case folding follows
    // `locale` (Turkish dotted and dotless i). An empty needle is never found.
    static bool localizedStandardContains(std::string_view text, std::string_view needle, std::string_view locale);
    // The form localizedStandardContains compares, in UTF-8: a text that
    // is searched often is folded once, and then
    // foldedContains(searchFolded(text), searchFolded(needle)) answers as
    // localizedStandardContains(text, needle) does.
    static std::string searchFolded(std::string_view text, std::string_view locale);
    static bool foldedContains(std::string_view foldedText, std::string_view foldedNeedle);

    // `value` with at least `minFractionDigits` and at most `maxFractionDigits`
    // digits after the locale's decimal separator, grouped as the locale
    // groups; rounding is half-even. 1.5 with 0 to 1 digits is "1,5" in uk_UA.
    static std::string formatNumber(double value, int minFractionDigits, int maxFractionDigits,
                                    std::string_view locale);
};

}  // namespace tovira
