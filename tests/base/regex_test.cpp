/*
 * Pins down how Regex behaves on UTF-8 text: matching, groups, replacement templates, splitting,
 * options, errors and time limits. Matches carry byte ranges into the searched text, so reading a
 * matched string or group needs that same text again. Bad patterns and templates throw RegexError,
 * whereas an operation that runs out of time counts as finding nothing and is logged. The timeout
 * logger is set on the class and not on one object, so the test that replaces it has to put
 * another back.
 */
#include "base/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tovira {
namespace {

// Cuts each match's byte range out of the text and copies it, so the returned strings do not
// depend on the text's lifetime.
std::vector<std::string> matchedTexts(const Regex& regex, std::string_view text) {
    std::vector<std::string> texts;
    for (const RegexMatch& match : regex.allMatches(text)) texts.emplace_back(match.range().in(text));
    return texts;
}

TEST(Regex, LetterClassAndBoundedLookbehind) {
    // Between two sentences: ".!?" after three letters, a digit, ")", » or a
    // quotation mark, then white space, then an upper-case letter.
    const Regex sentenceBreak(R"((?<=(?:\p{L}{3}|\d|[)»"])[.!?])\s+(?=\p{Lu}))");
    const std::string text = "Купимо сервер. Тест о 3. Т.е. Далі «Так»! Ні? Добре?  Ґрант.";
    // "Т.е." and "Ні?" keep the space after them because fewer than three letters stand before the
    // mark. The two spaces before "Ґрант" are one match and become a single line break.
    EXPECT_EQ(sentenceBreak.replacingAll(text, "\n"), "Купимо сервер.\nТест о 3.\nТ.е. Далі «Так»!\nНі? Добре?\nҐрант.");
}

TEST(Regex, RangesAreByteOffsetsIntoTheUtf8Text) {
    const Regex letters(R"(\p{L}+)");
    const std::string text = "Привіт, світ 😀 ok";
    std::vector<TextRange> ranges;
    for (const RegexMatch& match : letters.allMatches(text)) ranges.push_back(match.range());
    // Each Cyrillic letter takes two bytes and the emoji four. "Привіт" fills 0 to 12, the comma
    // and space lead to 14, "світ" ends at 22, and space, emoji and space bring "ok" to 28.
    EXPECT_EQ(ranges, (std::vector<TextRange>{{0, 12}, {14, 22}, {28, 30}}));
    EXPECT_EQ(matchedTexts(letters, text), (std::vector<std::string>{"Привіт", "світ", "ok"}));
}

TEST(Regex, EmptyMatchesAdvanceByWholeCodePoints) {
    std::vector<std::size_t> starts;
    for (const RegexMatch& match : Regex("x*").allMatches("аб")) starts.push_back(match.range().begin);
    // An empty match is found before each letter and at the end of the text. Offsets 1 and 3 would
    // fall inside a two-byte letter.
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 4}));
}

TEST(Regex, GroupsThatTookNoPartAreAbsent) {
    // The alternatives are tried in order: a time (groups 1 and 2), a date (3 to 5), a number with
    // an optional ordinal ending (6), then a plain word without a group. The number has to come
    // after the time, or it would take "10" out of "10:30".
    const Regex token(R"((\d{1,2}):(\d{2})(?!\d)|(\d{1,2})[./](\d{2})(?:[./](\d{4}|\d{2}))?(?![\d.])|(\d{1,4})(?:-?(?:го|ого|ге|те|е|st|nd|rd|th)(?!\p{L}))?(?!\d)|\p{L}+)");
    const std::string text = "до 10:30, 12.03 та 5-го";
    std::vector<RegexMatch> matches = token.allMatches(text);
    ASSERT_EQ(matches.size(), 5u);
    EXPECT_EQ(token.groupCount(), 6u);

    const RegexMatch& time = matches[1];
    EXPECT_EQ(time.group(text, 0), "10:30");
    EXPECT_EQ(time.group(text, 1), "10");
    EXPECT_EQ(time.group(text, 2), "30");
    EXPECT_FALSE(time.groups[3]);
    EXPECT_FALSE(time.group(text, 6));

    const RegexMatch& date = matches[2];
    EXPECT_FALSE(date.groups[1]);
    EXPECT_EQ(date.group(text, 3), "12");
    EXPECT_EQ(date.group(text, 4), "03");
    EXPECT_FALSE(date.group(text, 5));  // no year

    EXPECT_EQ(matches[4].group(text, 0), "5-го");
    EXPECT_EQ(matches[4].group(text, 6), "5");
    // Asking for a group the pattern does not have gives the same absent result as a group that
    // took no part.
    EXPECT_FALSE(matches[4].group(text, 7));  // beyond the pattern's groups
}

TEST(Regex, InlineCaseInsensitivityAndNegativeLookbehind) {
    const Regex clockTime(
        R"((?i)(?<![\p{L}])(о|об|до|з|після|на|в|у|at|by|from|until|till|before|after)\s+(\d{1,2}):(\d{2})(?!\d))");
    const std::string text = "Зустріч ДО 10:30, щодо 11:00, AT 9:15, о 12:345";
    std::vector<std::string> words;
    for (const RegexMatch& match : clockTime.allMatches(text)) words.emplace_back(*match.group(text, 1));
    // "щодо" is refused because a letter stands before its "до", and "12:345" because a digit
    // follows the two minute digits. The words keep the case they have in the text.
    EXPECT_EQ(words, (std::vector<std::string>{"ДО", "AT"}));
}

TEST(Regex, WordBoundariesAroundCyrillicAndReplacementTemplates) {
    const Regex verb(R"(\b([Нн])адійшл(ю|еш|е|емо|ете|ють)\b)");
    // "надійшлюся" stays as it is, since "ся" follows the ending and leaves no word boundary
    // there. $1 carries the first letter over, so its case is kept.
    EXPECT_EQ(verb.replacingAll("Надійшлю звіт, надійшлемо план; надійшлюся", "$1адішл$2"),
              "Надішлю звіт, надішлемо план; надійшлюся");
    // A group that took no part expands to nothing: "a" fills $1 and leaves $2 empty, giving
    // "[a]".
    EXPECT_EQ(Regex("(a)|(b)").replacingAll("abc", "[$1$2]"), "[a][b]c");
    // The template reaches the regex as \$$1: an escaped dollar sign, then group 1, which gives
    // "$7".
    EXPECT_EQ(Regex("(\\d+)").replacingAll("7 днів", "\\$$1"), "$7 днів");
    EXPECT_EQ(Regex(R"(\s*\(\s*\))").replacingAll("Зробити ( ) звіт ()", ""), "Зробити звіт");
}

TEST(Regex, Options) {
    struct Case {
        std::string pattern;
        RegexOptions options;
        std::string text;
        bool found;
    };
    const std::vector<Case> cases = {
        {"^б$", {}, "а\nб", false},
        {"^б$", {.anchorsMatchLines = true}, "а\nб", true},
        {"а.б", {}, "а\nб", false},
        {"а.б", {.dotMatchesLineSeparators = true}, "а\nб", true},
        {"зустріч", {}, "ЗУСТРІЧ", false},
        {"зустріч", {.caseInsensitive = true}, "ЗУСТРІЧ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Regex(c.pattern, c.options).search(c.text), c.found);
    }
}

TEST(Regex, WholeMatchAndFirstMatch) {
    const Regex digits(R"(\d+)");
    EXPECT_TRUE(digits.search("крок 12"));
    EXPECT_FALSE(digits.matchesWhole("крок 12"));
    EXPECT_TRUE(digits.matchesWhole("12"));
    EXPECT_FALSE(digits.matchesWhole(""));

    std::optional<RegexMatch> first = digits.firstMatch("о 10 і 11");
    ASSERT_TRUE(first);
    // The letter "о" takes two bytes and the space one, so "10" covers bytes 3 to 5.
    EXPECT_EQ(first->range(), (TextRange{3, 5}));
    EXPECT_FALSE(digits.firstMatch("без чисел"));
}

// Separators at the edges leave empty pieces, and an empty text gives one empty piece, not an
// empty list.
TEST(Regex, Split) {
    struct Case {
        std::string pattern;
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {R"(,\s*)", "а, б,в", {"а", "б", "в"}},
        {",", ",а,", {"", "а", ""}},
        {",", "без коми", {"без коми"}},
        {",", "", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Regex(c.pattern).split(c.text), c.pieces);
    }
}

TEST(Regex, BadPatternsAndTemplatesThrowWithTheIcuError) {
    try {
        Regex unbounded(R"((?<=\s+)x)");
        // ICU needs a lookbehind whose longest match is bounded, and \s+ has no upper limit.
        FAIL() << "an unbounded lookbehind compiled";
    } catch (const RegexError& error) {
        EXPECT_EQ(error.errorName(), "U_REGEX_LOOK_BEHIND_LIMIT");
        EXPECT_GE(error.offset(), 0);
    }
    EXPECT_THROW(Regex("(abc"), RegexError);
    // The pattern compiles; the template fails because it names group 2 where there is just one.
    EXPECT_THROW(Regex("(a)").replacingAll("a", "$2"), RegexError);
}

TEST(Regex, OneRegexServesManyThreads) {
    const Regex words(R"(\b\p{L}+\b)", {.caseInsensitive = true});
    const std::string text = "Зустріч о 10:30 з командою, потім review і план на тиждень";
    const std::vector<std::string> expected = matchedTexts(words, text);
    ASSERT_EQ(expected.size(), 10u);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Eight threads share one const Regex and run 300 rounds each. They only count mismatches,
        // and the total is asserted after all have joined.
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (matchedTexts(words, text) != expected) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

// The issue's quadratic shape: a blank run that every start position scans
// to its end before the bracket fails to appear.
constexpr std::string_view backtrackingPattern = R"(\s*[\(\[]\s*\d{1,2}:\d{2})";

TEST(Regex, AnOperationOutOfTimeCountsAsNoMatchAndIsLoggedOnce) {
    auto sink = std::make_shared<CapturingLogSink>();
    Regex::setTimeoutLogger(Logger(sink, "regex"));
    // A budget of one unit: about ten thousand steps, whatever the machine.
    const Regex slow(backtrackingPattern, {.timeLimit = 1, .bytesPerTimeUnit = 1 << 30});
    // Every start inside the run scans the run before the time at the end is
    // reached: about two million steps.
    const std::string hostile = "a" + std::string(2000, ' ') + "b (1:05)";

    // The text does contain a matching time, so these results come from the limit alone. Each
    // operation has its own form of no match: false, an absent match, an empty list, the text
    // unchanged, or the whole text as one piece.
    EXPECT_FALSE(slow.search(hostile));
    EXPECT_FALSE(slow.firstMatch(hostile));
    EXPECT_TRUE(slow.allMatches(hostile).empty());
    EXPECT_EQ(slow.replacingAll(hostile, ""), hostile);
    EXPECT_EQ(slow.split(hostile), std::vector<std::string>{hostile});
    // The second alternative would match the whole text, but the three adjacent blank runs of the
    // first use up the budget before it is tried. With 20 blanks and the default budget the same
    // pattern succeeds below.
    EXPECT_FALSE(Regex(R"(\s*\s*\s*x|.*b)", {.timeLimit = 1, .bytesPerTimeUnit = 1 << 30})
                     .matchesWhole(std::string(500, ' ') + "b"));

    // Five operations on the slow pattern ran out of time, yet one record may name it. The pattern
    // used with matchesWhole is different and is not counted here.
    std::size_t reports = 0;
    for (const LogRecord& record : sink->records()) {
        if (record.message.find(std::string(backtrackingPattern)) != std::string::npos) ++reports;
    }
    EXPECT_EQ(reports, 1u);
    EXPECT_TRUE(sink->contains(LogLevel::error, "ran out of time"));

    // The same text with its blank run short finds the time as before.
    EXPECT_EQ(slow.replacingAll("a b (1:05)", ""), "a b)");
    EXPECT_TRUE(Regex(R"(\s*\s*\s*x|.*b)").matchesWhole(std::string(20, ' ') + "b"));
    // Later tests would otherwise keep reporting timeouts into this test's capturing sink.
    Regex::setTimeoutLogger(Logger(std::make_shared<StandardErrorLogSink>(), "regex"));
}

TEST(Regex, TheDefaultBudgetGrowsWithTheText) {
    // A linear pattern over a long text stays within its budget; the
    // backtracking one over a long blank run does not.
    const Regex words(R"(\p{L}+)");
    std::string text;
    for (int i = 0; i < 50000; ++i) text += "слово ";
    EXPECT_EQ(words.allMatches(text).size(), 50000u);
    // With 10000 blanks the scans add up to about fifty million steps, growing with the square of
    // the run while the budget follows the text's length.
    EXPECT_FALSE(Regex(backtrackingPattern).search("a" + std::string(10000, ' ') + "b (1:05)"));
}

}  // namespace
}  // namespace tovira
