/*
 * Checks by table whether a code point is alphabetic and whether it has a numeric value; the two
 * are independent, so 五 and Ⅻ are both, and a combining accent is neither.
 */
#include "base/unicode_properties.h"

#include <gtest/gtest.h>

namespace tovira {
namespace {

TEST(UnicodeProperties, TellsAlphabeticAndNumericCodePoints) {
    const struct {
        char32_t c;
        bool alphabetic;
        bool numeric;
    } cases[] = {
        {U'a', true, false},
        {U'Ї', true, false},
        {U'ь', true, false},
        {U'7', false, true},
        {U'½', false, true},
        {U'²', false, true},
        {U'①', false, true},
        {U'五', true, true},
        {U'Ⅻ', true, true},
        {U'\u093F', true, false},  // a Devanagari vowel sign
        {U'\u0301', false, false},  // a combining accent
        {U'\'', false, false},
        {U'’', false, false},
        {U'-', false, false},
        {U' ', false, false},
        {U'€', false, false},
    };
    for (const auto& test : cases) {
        // Traced as a decimal number, so the combining accent U+0301 shows up as 769.
        SCOPED_TRACE(static_cast<unsigned>(test.c));
        EXPECT_EQ(UnicodeProperties::isAlphabetic(test.c), test.alphabetic);
        EXPECT_EQ(UnicodeProperties::hasNumericValue(test.c), test.numeric);
    }
}

}  // namespace
}  // namespace tovira
