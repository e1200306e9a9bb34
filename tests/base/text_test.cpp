/*
 * Pins down how the static Text functions treat UTF-8: what counts as one character, how case and
 * code points map, and how texts are classified, trimmed, normalized, ordered and searched. Most
 * tests run a table of rows through a family of functions, and SCOPED_TRACE names the row that
 * failed. Each locale-dependent call takes its locale as an argument, so a row carries its own.
 * Results are compared byte for byte, so composed and decomposed accents count as different
 * results.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tovira {
namespace {

// A woman technologist with a medium skin tone: woman, modifier, ZWJ, laptop.
constexpr const char* technologist = "\U0001F469\U0001F3FD\u200D\U0001F4BB";
// Two regional indicators, U and A. Two flags in a row are four indicators, which must be paired
// from the left.
constexpr const char* ukrainianFlag = "\U0001F1FA\U0001F1E6";
constexpr const char* decomposedE = "e\u0301";

// Count, prefix and list must agree on where a character ends, so each row goes through all three.
// In the row with x, the accented e, the technologist and yz, nine code points make five
// characters, and the prefix of three ends after the laptop.
TEST(TextCharacters, CountAndPrefixKeepClustersWhole) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string prefix3;
    };
    const std::vector<Case> cases = {
        {"", 0, ""},
        {"ab", 2, "ab"},
        {"line\r\nnext", 9, "lin"},
        {"a\r\nb", 3, "a\r\nb"},  // CR LF is one character
        {std::string("caf") + decomposedE + "!", 5, "caf"},
        {std::string("x") + decomposedE + technologist + "yz", 5, std::string("x") + decomposedE + technologist},
        {std::string(ukrainianFlag) + ukrainianFlag + "!", 3, std::string(ukrainianFlag) + ukrainianFlag + "!"},
        {"Привіт", 6, "При"},
        {"\u0438\u0306", 1, "\u0438\u0306"},  // и and a combining breve
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text::characterCount(c.text), c.count);
        EXPECT_EQ(Text::prefix(c.text, 3), c.prefix3);
        EXPECT_EQ(Text::characters(c.text).size(), c.count);
    }
}

// A limit beyond the end gives the whole text, with no error. The limit counts characters, not
// bytes: 1 keeps all 15 bytes of the technologist.
TEST(TextCharacters, PrefixEdges) {
    EXPECT_EQ(Text::prefix("abc", 0), "");
    EXPECT_EQ(Text::prefix("abc", 10), "abc");
    EXPECT_EQ(Text::prefix(std::string(technologist) + "a", 1), technologist);
}

TEST(TextCharacters, ListsEachCharacterWhole) {
    const std::string text = std::string("а") + decomposedE + technologist + " ";
    EXPECT_EQ(Text::characters(text), (std::vector<std::string>{"а", decomposedE, technologist, " "}));
}

TEST(TextCharacters, MalformedBytesAreKept) {
    // The literal is in two pieces because a hex escape takes in the hex digits that follow, and b
    // is one: written together, the escape would not fit a char.
    const std::string text = "a\xFF" "b";
    EXPECT_EQ(Text::characterCount(text), 3u);
    // The bad byte counts as a character and comes back unchanged, whereas Text::codePoints
    // replaces what it cannot decode with U+FFFD.
    EXPECT_EQ(Text::prefix(text, 2), "a\xFF");
}

TEST(TextCase, MapsInTheLocale) {
    struct Case {
        std::string text;
        std::string locale;
        std::string upper;
        std::string lower;
    };
    const std::vector<Case> cases = {
        {"ЗуСтріч ґанок", "uk_UA", "ЗУСТРІЧ ҐАНОК", "зустріч ґанок"},
        {"straße", "", "STRASSE", "straße"},
        {"ΟΔΟΣ", "", "ΟΔΟΣ", "οδος"},  // the final sigma takes its final form
        {"Iıİi", "", "IIİI", "iı" "i\u0307" "i"},
        {"Iıİi", "tr", "IIİİ", "ııii"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " in " + c.locale);
        EXPECT_EQ(Text::uppercased(c.text, c.locale), c.upper);
        EXPECT_EQ(Text::lowercased(c.text, c.locale), c.lower);
    }
}

// The rest of the text is neither lowered nor raised. A text that begins with a digit comes back
// unchanged, as no later letter is looked for. With a decomposed accent the base letter changes
// and the accent stays behind it.
TEST(TextCase, CapitalizesOnlyTheFirstCharacter) {
    struct Case {
        std::string text;
        std::string locale;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"середа, 11 березня", "uk_UA", "Середа, 11 березня"},
        {"пʼятниця", "uk_UA", "Пʼятниця"},
        {"11 березня", "uk_UA", "11 березня"},
        {"ßtraße", "", "SStraße"},  // the full mapping gives two letters
        {std::string(decomposedE) + "cole", "", "E\u0301cole"},
        {"istanbul", "tr", "İstanbul"},
        {"eVERYTHING ELSE", "", "EVERYTHING ELSE"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text::capitalizedFirstCharacter(c.text, c.locale), c.expected);
    }
}

TEST(TextCodePoints, RoundTripAndReplaceWhatCannotBeEncoded) {
    EXPECT_EQ(Text::codePoints("aї€😀"), (std::u32string{U'a', U'ї', U'€', U'😀'}));
    EXPECT_EQ(Text::fromCodePoints(U"aї€😀"), "aї€😀");
    EXPECT_EQ(Text::codePoints("a\xC3"), (std::u32string{U'a', 0xFFFD}));  // cut-off sequence
    // ED cannot be followed by A0 in valid UTF-8, so each of the three bytes is malformed by
    // itself and gets its own U+FFFD.
    EXPECT_EQ(Text::codePoints("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));  // encoded surrogate
    EXPECT_EQ(Text::fromCodePoints(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
}

TEST(TextClasses, ClassifiesByGeneralCategory) {
    struct Case {
        char32_t c;
        // The rows fill these by position. In them alphanumeric is letter or decimal digit, and a
        // space also counts in spaceOrNewline, but a newline is not a space.
        bool letter, upper, lower, digit, alphanumeric, punctuation, symbol, mark, space, spaceOrNewline;
    };
    const std::vector<Case> cases = {
        {U'Ж', true, true, false, false, true, false, false, false, false, false},
        {U'ї', true, false, true, false, true, false, false, false, false, false},
        {U'ʼ', true, false, false, false, true, false, false, false, false, false},  // modifier letter apostrophe
        {U'7', false, false, false, true, true, false, false, false, false, false},
        {U'٣', false, false, false, true, true, false, false, false, false, false},  // Arabic-Indic three
        {U'Ⅻ', false, false, false, false, false, false, false, false, false, false},  // a number, not a digit
        {U'’', false, false, false, false, false, true, false, false, false, false},
        {U'«', false, false, false, false, false, true, false, false, false, false},
        {U'—', false, false, false, false, false, true, false, false, false, false},
        {U'€', false, false, false, false, false, false, true, false, false, false},
        {U'+', false, false, false, false, false, false, true, false, false, false},
        {0x0301, false, false, false, false, false, false, false, true, false, false},
        {U' ', false, false, false, false, false, false, false, false, true, true},
        {U'\t', false, false, false, false, false, false, false, false, true, true},
        {0x00A0, false, false, false, false, false, false, false, false, true, true},
        {0x202F, false, false, false, false, false, false, false, false, true, true},
        {U'\n', false, false, false, false, false, false, false, false, false, true},
        {0x0085, false, false, false, false, false, false, false, false, false, true},
        {0x2028, false, false, false, false, false, false, false, false, false, true},
        {0x200B, false, false, false, false, false, false, false, false, false, false},  // zero-width space is Cf
    };
    for (const auto& c : cases) {
        // Several of these code points are invisible, so the trace gives the number. The cast is
        // needed because C++20 deletes stream output of char32_t.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.c));
        EXPECT_EQ(Text::isLetter(c.c), c.letter);
        EXPECT_EQ(Text::isUppercaseLetter(c.c), c.upper);
        EXPECT_EQ(Text::isLowercaseLetter(c.c), c.lower);
        EXPECT_EQ(Text::isDecimalDigit(c.c), c.digit);
        EXPECT_EQ(Text::isAlphanumeric(c.c), c.alphanumeric);
        EXPECT_EQ(Text::isPunctuation(c.c), c.punctuation);
        EXPECT_EQ(Text::isSymbol(c.c), c.symbol);
        EXPECT_EQ(Text::isCombiningMark(c.c), c.mark);
        EXPECT_EQ(Text::isWhitespace(c.c), c.space);
        EXPECT_EQ(Text::isWhitespaceOrNewline(c.c), c.spaceOrNewline);
    }
}

// Trimming stops at the first code point outside the set. With newlines outermost, the whitespace
// version stops at once and keeps the spaces behind them, while the other takes both kinds in any
// order. The double space inside a text stays.
TEST(TextTrimming, TrimsEitherWhitespaceOrWhitespaceAndNewlines) {
    struct Case {
        std::string text;
        std::string whitespace;
        std::string whitespaceAndNewlines;
    };
    const std::vector<Case> cases = {
        {" \tтекст  тут\u00A0", "текст  тут", "текст  тут"},
        {"\n текст \n", "\n текст \n", "текст"},
        {"\u2028a\r\n", "\u2028a\r\n", "a"},
        {" \n\t ", "\n", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text::trimmingWhitespace(c.text), c.whitespace);
        EXPECT_EQ(Text::trimmingWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines);
    }
}

TEST(TextTrimming, TrimsAChosenSet) {
    // The colon is not in the set, so trimming from the right takes the hyphen, the space and the
    // asterisks and stops there.
    auto marks = [](char32_t c) { return c == U'*' || c == U'#' || c == U'-' || c == U'•' || c == U' '; };
    EXPECT_EQ(Text::trimming("## • **Домовленості:** -", marks), "Домовленості:");
    EXPECT_EQ(Text::trimming("•••", marks), "");
}

// The dots below and above have different combining classes, so their order carries no meaning.
// The ligature has only a compatibility mapping, which canonical forms leave alone. Each pair is
// tried both ways round, as the relation must be symmetric.
TEST(TextNormalization, CanonicalEquivalence) {
    struct Case {
        std::string a;
        std::string b;
        bool equivalent;
    };
    const std::vector<Case> cases = {
        {"café", std::string("caf") + decomposedE, true},
        {"\u0439", "\u0438\u0306", true},
        {"\u212B", "\u00C5", true},         // angstrom sign and A with ring
        {"q\u0323\u0307", "q\u0307\u0323", true},  // combining marks in either order
        {"cafe", "café", false},
        {"ﬁ", "fi", false},                 // a compatibility ligature only
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(Text::canonicallyEquivalent(c.a, c.b), c.equivalent);
        EXPECT_EQ(Text::canonicallyEquivalent(c.b, c.a), c.equivalent);
    }
    EXPECT_EQ(Text::nfc(std::string("caf") + decomposedE), "café");
    EXPECT_EQ(Text::nfc("\u0438\u0306"), "\u0439");
}

TEST(TextCollation, OrdersByTheLocale) {
    // In code point order ґ (U+0491) comes after д (U+0434) and є (U+0454)
    // after ж; the Ukrainian alphabet puts them right after г and е.
    EXPECT_EQ(Text::localizedCompare("ґанок", "дах", "uk_UA"), std::weak_ordering::less);
    EXPECT_EQ(Text::localizedCompare("євро", "жнива", "uk_UA"), std::weak_ordering::less);
    // In code point order Я (U+042F) comes before а (U+0430), which would give less; the locale
    // puts Я at the end of the alphabet.
    EXPECT_EQ(Text::localizedCompare("Яблуко", "абетка", "uk_UA"), std::weak_ordering::greater);
    EXPECT_EQ(Text::localizedCompare("a", "a", "uk_UA"), std::weak_ordering::equivalent);
    EXPECT_EQ(Text::localizedCompare("café", std::string("caf") + decomposedE, "en_US"),
              std::weak_ordering::equivalent);

    // Plain comparison goes digit by digit, and 1 sorts before 9. The standard one reads a run of
    // digits as a number, so 10 comes after 9.
    EXPECT_EQ(Text::localizedCompare("file 10", "file 9", "en_US"), std::weak_ordering::less);
    EXPECT_EQ(Text::localizedStandardCompare("file 10", "file 9", "en_US"), std::weak_ordering::greater);
    EXPECT_EQ(Text::localizedStandardCompare("Zoom", "discord", "en_US"), std::weak_ordering::greater);
}

// Accents and capitals may be on either side, and lengths may differ, as ß matches SS. A space in
// the needle has to match, and an empty needle is found nowhere, unlike with std::string::find.
TEST(TextSearch, FindsIgnoringCaseAndDiacritics) {
    struct Case {
        std::string text;
        std::string needle;
        std::string locale;
        bool found;
    };
    const std::vector<Case> cases = {
        {"зустріч", "ЗуСтріч", "uk_UA", true},
        {"Щотижнева зустріч з командою", "КОМАНД", "uk_UA", true},
        {"Café", "cafe", "en_US", true},
        {"cafe", "CAFÉ", "en_US", true},
        {std::string("Caf") + decomposedE + " noir", "café", "en_US", true},
        {"Straße", "STRASSE", "de_DE", true},
        {"Київ", "киів", "uk_UA", true},  // ї is і with a diaeresis
        {"зустріч", "зустрічі", "uk_UA", false},
        {"планування", "плануван ня", "uk_UA", false},
        {"anything", "", "en_US", false},
        {"", "a", "en_US", false},
        {"DİYARBAKIR", "diyarbakır", "tr", true},   // Turkish folds İ to i and I to ı
        {"DİYARBAKIR", "diyarbakır", "en_US", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle + " in " + c.text + " (" + c.locale + ")");
        EXPECT_EQ(Text::localizedStandardContains(c.text, c.needle, c.locale), c.found);
    }
}

// The two limits bound the digits after the decimal separator. 1.04 with 0 to 1 rounds to 1.0 and
// drops the zero; 1.0 with 2 to 2 is padded to 1,00. 2.25 is exact in binary, so it is a true tie.
TEST(TextNumbers, UsesTheLocalesSeparators) {
    struct Case {
        double value;
        int minDigits;
        int maxDigits;
        std::string locale;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1.5, 0, 1, "uk_UA", "1,5"},
        {1.5, 0, 1, "en_US", "1.5"},
        {1.0, 0, 1, "uk_UA", "1"},
        {1.04, 0, 1, "en_US", "1"},
        {1.0, 2, 2, "de_DE", "1,00"},
        {2.25, 1, 1, "en_US", "2.2"},  // half-even
        {1234.5, 0, 1, "uk_UA", "1\u00A0234,5"},
        {1234.5, 0, 1, "en_US", "1,234.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Text::formatNumber(c.value, c.minDigits, c.maxDigits, c.locale), c.expected);
    }
    // A minimum above the maximum, or below zero, is refused rather than adjusted.
    EXPECT_THROW(Text::formatNumber(1, 2, 1, "en_US"), std::invalid_argument);
    EXPECT_THROW(Text::formatNumber(1, -1, 1, "en_US"), std::invalid_argument);
}

}  // namespace
}  // namespace tovira
