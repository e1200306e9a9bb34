#include "ui/kit/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/fixed_width_text_measurer.h"

namespace tovira::kit {
namespace {

struct SetCase {
    const char* name;
    std::string text;
    // Without a width, lines end only at the line breaks in the text.
    std::optional<double> width;
    std::optional<int> lineLimit;
    TruncationMode truncation;
    std::vector<std::string> lines;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const SetCase& value, std::ostream* out) { *out << value.name; }

// Joins the pieces of a line, so a test sees the text as shown: ellipsis included, spaces dropped
// at a wrap left out.
std::vector<std::string> lineTexts(const TextLayout& layout) {
    std::vector<std::string> out;
    for (const TextLine& line : layout.lines) {
        std::string text;
        for (const TextPiece& piece : line.pieces) text += piece.text;
        out.push_back(text);
    }
    return out;
}

class TextSettingTest : public ::testing::TestWithParam<SetCase> {};

// Every character is 5 wide at size 10.
TEST_P(TextSettingTest, BreaksAndCuts) {
    const SetCase& c = GetParam();
    TextStyle style;
    style.font = Font::system(10);
    style.lineLimit = c.lineLimit;
    style.truncation = c.truncation;
    // The fourth argument stays empty, so style.lineLimit alone limits the lines.
    const TextLayout layout = layoutText({TextRun{c.text}}, style, c.width, std::nullopt, FixedWidthTextMeasurer());
    EXPECT_EQ(lineTexts(layout), c.lines);
}

constexpr auto tail = TruncationMode::tail;

// A width of 40 holds 8 characters, so "aaa bbb" and an ellipsis just fit; 30 holds 6, which the
// middle cut shares as 3 before the ellipsis and 2 after. A text exactly as wide as the limit is
// not cut. The five letters of "запис" take 10 bytes yet fit in 25, so widths go by characters.
// The name function must give unique names of letters, digits and underscores, or GoogleTest
// rejects the suite.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextSettingTest,
    ::testing::Values(
        SetCase{"oneLineWithoutWidth", "aaa bbb ccc", std::nullopt, std::nullopt, tail, {"aaa bbb ccc"}},
        SetCase{"wrapsAtSpaces", "aaa bbb ccc", 40, std::nullopt, tail, {"aaa bbb", "ccc"}},
        SetCase{"keepsHardBreaks", "ab\ncd", std::nullopt, std::nullopt, tail, {"ab", "cd"}},
        SetCase{"keepsBlankLines", "ab\n\ncd", std::nullopt, std::nullopt, tail, {"ab", "", "cd"}},
        SetCase{"breaksWordsTooLongForALine", "abcdefghij", 20, std::nullopt, tail, {"abcd", "efgh", "ij"}},
        SetCase{"cutsTheLastLineAtItsEnd", "aaa bbb ccc", 40, 1, tail, {"aaa bbb\u2026"}},
        SetCase{"cutsInsideAWord", "abcdefghij", 30, 1, tail, {"abcde\u2026"}},
        SetCase{"cutsAfterTheLastLineAllowed", "aa bb cc dd ee", 25, 2, tail, {"aa bb", "cc d\u2026"}},
        SetCase{"marksLinesLeftOutWithoutWidth", "ab\ncd", std::nullopt, 1, tail, {"ab\u2026"}},
        SetCase{"cutsInTheMiddle", "abcdefghij", 30, 1, TruncationMode::middle, {"abc\u2026ij"}},
        SetCase{"cutsAtTheStart", "abcdefghij", 30, 1, TruncationMode::head, {"\u2026fghij"}},
        SetCase{"fitsWithoutCutting", "abcdef", 30, 1, TruncationMode::middle, {"abcdef"}},
        SetCase{"countsCharactersNotBytes", "Йде запис", 25, std::nullopt, tail, {"Йде", "запис"}},
        SetCase{"emptyHasNoLines", "", 40, std::nullopt, tail, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayoutTest, MeasuresWithoutTrailingSpaceAndWithTracking) {
    TextStyle style;
    style.font = Font::system(10);
    const FixedWidthTextMeasurer measurer;
    // Only "ab" counts, 2 × 5 = 10; the three trailing spaces add nothing.
    EXPECT_EQ(layoutText({TextRun{"ab   "}}, style, std::nullopt, std::nullopt, measurer).size, (Size{10, 10}));
    style.tracking = 1;
    // Tracking is added after each character, the last included: 3 × (5 + 1) = 18.
    EXPECT_EQ(layoutText({TextRun{"abc"}}, style, std::nullopt, std::nullopt, measurer).size, (Size{18, 10}));
}

TEST(TextLayoutTest, LinesStackWithLineSpacingAndHeightLimitsThem) {
    TextStyle style;
    style.font = Font::system(10);
    style.lineSpacing = 3;
    const FixedWidthTextMeasurer measurer;
    const TextLayout all = layoutText({TextRun{"aa bb cc"}}, style, 10, std::nullopt, measurer);
    // Spacing goes between lines only: 3 × 10 + 2 × 3 = 36.
    EXPECT_EQ(all.size, (Size{10, 36}));
    // The second line starts at 10 + 3 = 13 and its baseline lies 8 below that.
    EXPECT_EQ(all.lines[1].baseline, 21);
    // The 2 limits this call to two lines although the style sets no limit. The second line has
    // room for two characters, so one b gives way to the ellipsis.
    const TextLayout two = layoutText({TextRun{"aa bb cc"}}, style, 10, 2, measurer);
    EXPECT_EQ(lineTexts(two), (std::vector<std::string>{"aa", "b\u2026"}));
    EXPECT_TRUE(two.truncated);
}

TEST(TextLayoutTest, RunsKeepTheirLookOnOneLine) {
    TextStyle style;
    style.font = Font::system(10);
    TextRun bold{"cd"};
    bold.weight = Font::bold;
    TextRun symbol;
    symbol.symbol = "mic";
    const TextLayout layout =
        layoutText({TextRun{"ab "}, bold, symbol}, style, std::nullopt, std::nullopt, FixedWidthTextMeasurer());
    ASSERT_EQ(layout.lines.size(), 1u);
    const auto& pieces = layout.lines[0].pieces;
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].text, "ab ");
    EXPECT_EQ(pieces[1].font.weight(), Font::bold);
    // The first run is 3 × 5 = 15 wide, as its trailing space counts when more follows on the
    // line.
    EXPECT_EQ(pieces[1].x, 15);
    EXPECT_TRUE(pieces[2].isSymbol);
    // 15 for "ab ", 10 for "cd" and 10 for the symbol, which is as wide as the font size.
    EXPECT_EQ(layout.size.width, 35);
}

TEST(TextLayoutTest, UpperCasesWhenAsked) {
    TextStyle style;
    style.uppercased = true;
    // Cyrillic letters show that the change of case is not limited to ASCII.
    EXPECT_EQ(lineTexts(layoutText({TextRun{"крок"}}, style, std::nullopt, std::nullopt, FixedWidthTextMeasurer())),
              (std::vector<std::string>{"КРОК"}));
}

// A text prepared once and set at one width after another keeps no line
// break, head or tail of a split word from an earlier width. Every
// character is 5 wide at size 10.
TEST(PreparedTextTest, EachWidthIsSetAfresh) {
    const FixedWidthTextMeasurer measurer;
    TextStyle style;
    style.font = Font::system(10);
    // Style and measurer go in here once; the calls below pass only the width and the line limit.
    const auto prepared = prepareText({TextRun{"abc verylongword de"}}, style, measurer);
    using Lines = std::vector<std::string>;
    const std::pair<double, Lines> widths[] = {
        {23, {"abc", "very", "long", "word", "de"}},
        {13, {"ab", "c", "ve", "ry", "lo", "ng", "wo", "rd", "de"}},
        {61, {"abc", "verylongword", "de"}},
        {38, {"abc", "verylon", "gword", "de"}},
        {23, {"abc", "very", "long", "word", "de"}},
        {13, {"ab", "c", "ve", "ry", "lo", "ng", "wo", "rd", "de"}},
    };
    // The widths hold 4, 2, 12 and 7 characters, then 4 and 2 again. Narrow ones come both before
    // and after wide ones, so a split kept from an earlier width would show up in a later one.
    for (const auto& [width, lines] : widths) {
        EXPECT_EQ(lineTexts(layoutText(*prepared, width, std::nullopt)), lines) << width;
    }
}

}  // namespace
}  // namespace tovira::kit
