/*
 * Checks how numbers are pulled out of text and compared, so that a summary may state a number
 * only if its source has it. The first test fixes the form of the keys, the second the verdicts
 * for pairs of text and source.
 */
#include "processing/number_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tovira {
namespace {

TEST(NumberCheck, KeysAreDigitRunsWithoutLeadingZeros) {
    // Separators all become a colon and each part loses its leading zeros, so 12.05.2024 gives
    // 12:5:2024, while 000 keeps one zero. The three spellings of 1,5 fall together into one key.
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {"12.05.2024", {"12:5:2024"}},
        {"007 і 000", {"7", "0"}},
        {"1,5 або 1/5 або 1-5", {"1:5"}},
        {"без чисел", {}},
        {"о 10:30, 12.03", {"10:30", "12:3"}},
    };
    for (const auto& [text, keys] : cases) EXPECT_EQ(numberKeys(text, singleNumberPattern()), keys) << text;

    // This pattern also joins digits across blanks and tabs: 10 000 becomes 10:0, and the date and
    // the time after it make one key of four parts.
    EXPECT_EQ(numberKeys("ціна 10 000 і дата 12.03\t10:30", spacedNumberPattern()),
              (std::set<std::string>{"10:0", "12:3:10:30"}));
    EXPECT_EQ(numberParts("12.05.2024 і 5"), (std::set<std::string>{"12", "5", "2024"}));
}

TEST(NumberCheck, NumbersMustAppearInTheSource) {
    struct Case {
        std::string text;
        std::string source;
        bool appears;
    };
    // Parts match whole and in order: 3 is found in 1.3 but not in 13, and 01.05 (1:5) is found in
    // 2024:1:5 while 5.01 (5:1) is not. One unmatched number fails the text, and a text without
    // numbers passes even against an empty source.
    const std::vector<Case> cases = {
        {"бюджет 1,5 млн", "десь 1.5 мільйона", true},
        {"бюджет 1,5 млн", "15 мільйонів", false},
        {"о 10:00", "о десятій", false},
        {"о 10:00", "о 10 00", true},
        {"3 задачі", "версія 1.3", true},
        {"3 задачі", "13 задач", false},
        {"01.05", "2024-01-05", true},
        {"5.01", "2024-01-05", false},
        {"05.03", "5/3", true},
        {"без чисел", "", true},
        {"без чисел", "12 і 13", true},
        {"7 людей", "", false},
        {"10:30", "12.03 10:30", true},
        {"20 % і 30 %", "20 відсотків", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numbersAppearInSource(c.text, c.source), c.appears) << c.text << " / " << c.source;
    }
}

}  // namespace
}  // namespace tovira
