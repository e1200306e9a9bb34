/*
 * Checks the helpers that tie summary points to transcript lines and thin out lists of points.
 * Word overlap on shortened stems is the common measure: it lets inflected forms of a word match
 * when a point is given a source line, tested against the lines around it, compared with an
 * earlier point or given a time. The even spread works on positions alone, whatever the items are.
 */
#include "processing/point_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;
using testing::point;
using testing::textsOf;

TEST(WordOverlap, IsTheOverlapOfFiveLetterStems) {
    struct Case {
        std::string a;
        std::string b;
        double overlap;
    };
    // Shared stems are divided by the size of the smaller set, so the order of the arguments does
    // not matter and a short text inside a longer one scores 1.0. "купити молоко" and "купити
    // хліб" share one stem of two, hence 0.5.
    const std::vector<Case> cases = {
        {"Підготувати звіт", "Підготувати звіт і презентацію", 1.0},
        {"Підготувати звіт і презентацію", "Підготувати звіт", 1.0},
        {"Надіслати договір клієнту", "Надіслати договори клієнтам", 1.0},
        {"купити молоко", "купити хліб", 0.5},
        {"ок та я", "ок та я", 0.0},  // no word of 3 letters
        {"", "звіт", 0.0},
        {"ЗВІТ", "звіт", 1.0},
        {"п'ятниця", "ятниці", 1.0},  // the apostrophe splits off "п"
        {"версія2024реліз", "реліз", 1.0},
        {"send the report", "Send reports", 1.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(wordOverlap(c.a, c.b), c.overlap) << c.a << " / " << c.b;
}

TEST(AttachSourceLines, GivesAPointWithoutLinesTheLineSharingMostStems) {
    const std::vector<TranscriptSegment> segments = {
        line(1, 0, 5, "Треба оновити договір."),
        line(2, 5, 10, "Оновити договір з клієнтом до кінця тижня."),
        line(3, 10, 15, "Клієнт чекає оновлений договір."),
        line(4, 15, 20, "Бюджет затвердили."),
    };
    const std::vector<SummaryPoint> attached = attachSourceLines(
        {
            point("Оновити договір з клієнтом"),  // 3 stems with line 2, 2 with line 3
            point("Договір для клієнта", {4}),    // has a line: kept
            point("Бюджет на рік"),               // one shared stem only
            point("Договір оновити"),             // lines 1 and 2 share 2 stems each: the earlier
        },
        segments);
    ASSERT_EQ(attached.size(), 4u);
    EXPECT_EQ(attached[0].sourceSegmentIDs, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(attached[0].evidenceQuote, "Оновити договір з клієнтом до кінця тижня.");
    EXPECT_EQ(attached[1].sourceSegmentIDs, (std::vector<std::int64_t>{4}));
    // A point that came with a line is left alone, so it gains no quote either.
    EXPECT_FALSE(attached[1].evidenceQuote);
    EXPECT_TRUE(attached[2].sourceSegmentIDs.empty());
    EXPECT_EQ(attached[3].sourceSegmentIDs, (std::vector<std::int64_t>{1}));
    // With an empty transcript there is nothing to attach, and the points keep their texts and
    // order.
    EXPECT_EQ(textsOf(attached), textsOf(attachSourceLines(attached, {})));
}

TEST(IsSupportedByWindow, NeedsAQuarterOfTheWordsAroundItsLines) {
    std::vector<TranscriptSegment> segments;
    for (std::int64_t id = 1; id <= 6; ++id) segments.push_back(line(id, id * 10.0, id * 10.0 + 5, "погода"));
    segments[1].text = "Надішлемо договір";
    segments[5].text = "презентація готова";
    // In the first case only "договір" matches, as "надіс" and "надіш" are different stems: 1 of 3
    // is above a quarter. The fourth case finds 2 of 4, one on each edge of the window, and the
    // last has 1 of 5, which is too little.
    const std::vector<std::pair<SummaryPoint, bool>> cases = {
        {point("Надіслати договір клієнту", {4}), true},     // two lines away
        {point("Надіслати договір клієнту", {6}), false},    // out of the window
        {point("Надіслати договір клієнту"), false},         // no lines
        {point("Підготувати звіт, договір, презентацію", {4}), true},
        {point("Підготувати звіт, рахунок, акт, договір", {4}), false},  // 1 of 5
    };
    for (const auto& [p, supported] : cases) EXPECT_EQ(isSupportedByWindow(p, segments), supported) << p.text;
}

TEST(DropDuplicatePoints, DropsALaterPointOnTheSameLinesSayingTheSame) {
    const std::vector<SummaryPoint> kept = dropDuplicatePoints({
        point("Надіслати договір клієнту", {4, 5}),
        point("Надіслати договори клієнтам сьогодні", {5, 4}),  // same lines, overlap ≥ 0.3: goes
        point("Надіслати договір клієнту", {4}),                // other lines: stays
        point("Бюджет на рік затверджено", {4, 5}),              // little overlap: stays
        point("Надіслати договір клієнту"),                     // no lines: stays
        point("Надіслати договір клієнту"),
    });
    // The earlier wording survives and the order is kept. The two equal points without lines both
    // stay, since sharing no lines does not count as sharing the same ones.
    EXPECT_EQ(textsOf(kept), (std::vector<std::string>{"Надіслати договір клієнту", "Надіслати договір клієнту",
                                                        "Бюджет на рік затверджено", "Надіслати договір клієнту",
                                                        "Надіслати договір клієнту"}));
}

TEST(SpreadEvenly, TakesTheFirstAndTheLastAndSpreadsTheRest) {
    const std::vector<int> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Positions are spaced over the nine steps between first and last and rounded down: for 7
    // items the step is 1.5, so 0, 1.5, 3, 4.5 and so on give 0, 1, 3, 4, 6, 7, 9. A count of 1
    // has no step and takes the first; a count beyond the size returns the whole list.
    const std::vector<std::pair<std::size_t, std::vector<int>>> cases = {
        {4, {0, 3, 6, 9}}, {2, {0, 9}}, {1, {0}}, {0, {}}, {10, ten}, {12, ten}, {7, {0, 1, 3, 4, 6, 7, 9}},
    };
    for (const auto& [k, chosen] : cases) EXPECT_EQ(spreadEvenly(ten, k), chosen) << k;
    EXPECT_TRUE(spreadEvenly(std::vector<int>{}, 3).empty());
}

TEST(AddTimeReference, AppendsTheStartOfTheBestMatchingLine) {
    const std::vector<TranscriptSegment> segments = {
        line(1, 10, 20, "Обговорили бюджет."),
        line(2, 754, 760, "Надішлю договір клієнту сьогодні."),
        line(3, 3725, 3730, "Перевірю рахунок для бухгалтерії."),
    };
    struct Case {
        std::string line;
        std::string matchText;
        std::string result;
    };
    // The second text is used to find the line, and the time is added to the first. 754 s is
    // written 12:34 and 3725 s is 1:02:05, with hours only when needed. A line that already holds
    // a time, even one without brackets, stays as it is, and so does one that matches nothing.
    const std::vector<Case> cases = {
        {"Надіслати договір", "Надіслати договір клієнту", "Надіслати договір (12:34)"},
        {"Перевірити рахунок", "Перевірити рахунок бухгалтерії", "Перевірити рахунок (1:02:05)"},
        {"Надіслати договір о 12:30", "Надіслати договір клієнту", "Надіслати договір о 12:30"},
        {"Купити хліб", "Купити хліб", "Купити хліб"},
    };
    for (const Case& c : cases) EXPECT_EQ(addTimeReference(c.line, c.matchText, segments), c.result) << c.line;

    // Lines are paired by position after trimming and dropping empty ones, so an English line gets
    // its time through the Ukrainian line in the same place.
    EXPECT_EQ(addTimeReferencesByLine(" Send the contract \n\n Check the invoice (0:24)",
                                      "Надіслати договір клієнту\nПеревірити рахунок бухгалтерії\n", segments),
              "Send the contract (12:34)\nCheck the invoice (0:24)");
    // Three lines against four cannot be paired, so the text comes back untouched, although the
    // first match line alone would have found 12:34.
    const std::string threeLines = "один\nдва\nтри";
    EXPECT_EQ(addTimeReferencesByLine(threeLines, "Надіслати договір клієнту\nа\nб\nв", segments), threeLines);
}

}  // namespace
}  // namespace tovira
