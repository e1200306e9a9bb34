/*
 * Covers the cards of the today page: the grid that places them, the texts they show and the
 * progress bar inside them. The grid is tested twice, as plain arithmetic on widths and heights
 * and as a laid-out view, and the two must agree. The card texts come from static functions that
 * need no tree, while the view tests check that those texts and the bar's shapes really appear.
 * The bar's tests draw the tree and ask whether it still animates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/kit/kit_fixture.h"
#include "ui/main/card_columns.h"
#include "ui/main/processing_bar.h"
#include "ui/main/today_card.h"

namespace tovira {
namespace {

using kit::Query;
using kit::Rect;
using kit::View;
using Card = TodayPage::Card;

// Three columns fit from 3 × 190 + 2 × 16 = 602 points. The tests on both sides of that width
// depend on these numbers.
const CardColumns todayGrid{.spacing = 16, .columns = 3, .narrowest = 190};

class CardColumnsTest : public kit::testing::KitTest {
protected:
    // Cards needing the given heights, each filling what it is offered.
    void showGrid(std::vector<double> heights, kit::Size size) {
        KitTest::show(
            [heights] {
                std::vector<View> cards;
                for (std::size_t i = 0; i < heights.size(); ++i) {
                    // Only a minimum height is set, so a card grows to the height its row offers.
                    // That lets the tests see whether a row shares its tallest height.
                    cards.push_back(kit::Rectangle().frame({.minHeight = heights[i]}).identifier("card" + std::to_string(i)));
                }
                // The grid keeps its own height instead of stretching to the window, and the outer
                // frame pins it to the top left corner, so the frames can be compared with
                // positions counted from 0.
                return todayGrid(cards).fixedSize(false, true).frame(
                    {.maxWidth = kit::infinity, .maxHeight = kit::infinity, .alignment = kit::Alignment::topLeading()});
            },
            size);
    }
};

// The two gaps take 32 of the 700 points and the columns share the rest, about 222.67 each. All
// three cards get the 90 points that the second one needs.
TEST_F(CardColumnsTest, ThreeColumnsFromTheirNarrowestWidthShareTheTallestHeight) {
    showGrid({40, 90, 60}, {700, 400});
    const double column = (700.0 - 32) / 3;
    for (int i = 0; i < 3; ++i) {
        const Rect card = frame("card" + std::to_string(i));
        EXPECT_DOUBLE_EQ(card.minX(), i * (column + 16));
        EXPECT_DOUBLE_EQ(card.width(), column);
        EXPECT_EQ(card.minY(), 0);
        EXPECT_EQ(card.height(), 90);
    }
}

// One point under the limit of 602. The cards keep their own heights, so the second starts at 40 +
// 16 = 56 and the third at 56 + 90 + 16 = 162.
TEST_F(CardColumnsTest, BelowTheNarrowestWidthTheCardsStackInOneColumn) {
    showGrid({40, 90, 60}, {601, 400});
    EXPECT_EQ(frame("card0").width(), 601);
    EXPECT_EQ(frame("card1").minY(), 56);
    EXPECT_EQ(frame("card2").minY(), 162);
}

// The column width depends on the room and not on the number of cards, so a lone card doesn't
// stretch across the page.
TEST_F(CardColumnsTest, ASingleCardTakesOnlyTheFirstColumn) {
    showGrid({40}, {900, 400});
    EXPECT_EQ(frame("card0").minX(), 0);
    EXPECT_DOUBLE_EQ(frame("card0").width(), (900.0 - 32) / 3);
}

TEST(CardColumnsMathTest, RowsSizesAndTheIdealWidth) {
    EXPECT_EQ(todayGrid.idealWidth(), 750);
    // The limit itself still gives three columns. Just below it the grid goes straight to one,
    // with no step of two.
    EXPECT_EQ(todayGrid.columnCount(602), 3);
    EXPECT_EQ(todayGrid.columnCount(601.9), 1);

    std::vector<double> asked;
    // The measured heights are 10, 20, 30 and 40. The first row takes the tallest of its three,
    // 30, and the fourth card makes a row of its own.
    const auto rows = todayGrid.rows(750, 4, [&](std::size_t index, double width) {
        asked.push_back(width);
        return 10.0 * static_cast<double>(index + 1);
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].indices, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(rows[1].indices, (std::vector<std::size_t>{3}));
    EXPECT_EQ(rows[0].height, 30);
    EXPECT_EQ(todayGrid.height(rows), 30 + 16 + 40);
    // One query per card, at the column width.
    EXPECT_EQ(asked, std::vector<double>(4, (750.0 - 32) / 3));
    // Without cards there is nothing to measure, so no callback is needed, and no spacing is
    // counted either.
    EXPECT_EQ(todayGrid.height(todayGrid.rows(750, 0, nullptr)), 0);
}

// A fixed size ignores the 1000 points on offer and takes the ideal width, which stays at three
// columns' worth even for one card.
TEST_F(CardColumnsTest, TheIdealSizeIsWideEnoughForThreeColumns) {
    KitTest::show([] { return todayGrid({kit::Rectangle().frame({.height = 20})}).fixedSize().identifier("grid"); },
                  {1000, 400});
    EXPECT_EQ(frame("grid").width(), 750);
    EXPECT_EQ(frame("grid").height(), 20);
}

std::vector<std::string> chipTexts(const Card::Ready& ready) {
    std::vector<std::string> texts;
    for (const CountChip& chip : TodayCard::countChips(ready)) texts.push_back(chip.text);
    return texts;
}

// Counts not named in a case are zero and give no chip, so an empty card has none. The chips come
// in the order decisions, steps, questions. 1005 ends in 5 and takes the form for many, while 21
// takes that of 1.
TEST(TodayCardTextsTest, CountChipsTakeTheUkrainianPluralForms) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(chipTexts({.decisions = 1, .actions = 5, .questions = 0}), (Texts{"1 рішення", "5 кроків"}));
    EXPECT_EQ(chipTexts({.questions = 22}), Texts{"22 питання"});
    EXPECT_EQ(chipTexts({.decisions = 11}), Texts{"11 рішень"});
    EXPECT_EQ(chipTexts({.actions = 3}), Texts{"3 кроки"});
    EXPECT_EQ(chipTexts({.actions = 21}), Texts{"21 крок"});
    EXPECT_EQ(chipTexts({.actions = 12}), Texts{"12 кроків"});
    EXPECT_EQ(chipTexts({.questions = 1005}), Texts{"1005 питань"});
    EXPECT_TRUE(chipTexts({}).empty());
}

// 42.7 becomes 42 and 99.9 becomes 99, so unfinished work never reads as 100 %.
TEST(TodayCardTextsTest, ThePercentageIsCutTowardZero) {
    EXPECT_EQ(TodayCard::percentText(0.427), "42 %");
    EXPECT_EQ(TodayCard::percentText(0), "0 %");
    EXPECT_EQ(TodayCard::percentText(0.999), "99 %");
}

// The recording is ticked even at step 0, since a card exists only once there is one. Steps 0 and
// 1 therefore have the same texts and differ in weight alone: at 1 the second label is semibold
// because it runs, at 0 nothing runs yet. At 3 all are ticked.
TEST(TodayCardTextsTest, StepLabelsMarkWhatIsDoneAndWhatRuns) {
    auto texts = [](int step) {
        std::vector<std::string> out;
        for (const auto& label : TodayCard::stepLabels(step)) out.push_back(label.text);
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(0), (Texts{"Запис ✓", "Текст", "Підсумок"}));
    EXPECT_EQ(texts(1), (Texts{"Запис ✓", "Текст", "Підсумок"}));
    EXPECT_EQ(texts(2), (Texts{"Запис ✓", "Текст ✓", "Підсумок"}));
    EXPECT_EQ(texts(3), (Texts{"Запис ✓", "Текст ✓", "Підсумок ✓"}));
    EXPECT_EQ(TodayCard::stepLabels(1)[1].weight, kit::Font::semibold);
    EXPECT_EQ(TodayCard::stepLabels(0)[1].weight, kit::Font::regular);
    EXPECT_EQ(TodayCard::stepLabels(2)[2].weight, kit::Font::semibold);
}

class TodayCardViewTest : public kit::testing::KitTest {
protected:
    void showCard(Card::Content content) {
        const Card card{.id = Uuid::random(), .meta = "10:00 · 25 хв", .title = "Планування", .content = content};
        KitTest::show([card] { return View(TodayCard{card}); }, {300, 300});
    }
    bool has(const std::string& text) { return tree->find(Query::text(text)).has_value(); }
    // The bar's shapes, the track first.
    std::vector<Rect> barShapes() {
        std::vector<Rect> shapes;
        for (const auto& shape : tree->findAll(Query::kind("shape"))) {
            // The bar is recognised by its height of 6 points, so a bar of another height would
            // leave this list empty.
            if (shape.frame().height() == 6) shapes.push_back(shape.frame());
        }
        return shapes;
    }
};

TEST_F(TodayCardViewTest, AProcessingCardShowsItsPercentageAndFilledBar) {
    showCard(Card::Processing{.title = "Чекає на модель", .step = 1, .progress = 0.427});
    EXPECT_TRUE(has("42 %"));
    EXPECT_TRUE(has("Текст"));
    const auto shapes = barShapes();
    ASSERT_EQ(shapes.size(), 2u);
    // The bar is filled by the exact progress, 0.427 of the track, although the text beside it is
    // cut to 42 %.
    EXPECT_NEAR(shapes[1].width(), 0.427 * shapes[0].width(), 1e-9);
}

// No progress is not the same as zero progress: the percentage is left out, not shown as 0 %, and
// only the track is drawn.
TEST_F(TodayCardViewTest, AWaitingCardShowsAnEmptyTrack) {
    showCard(Card::Processing{.title = "У черзі", .step = 0});
    EXPECT_FALSE(tree->find(Query::text("0 %")).has_value());
    EXPECT_EQ(barShapes().size(), 1u);
    EXPECT_FALSE(tree->isAnimating());
}

TEST_F(TodayCardViewTest, ReadyAndAttentionCardsShowTheirTexts) {
    showCard(Card::Ready{.line = "Домовилися про запуск", .decisions = 2});
    EXPECT_TRUE(has("Домовилися про запуск"));
    EXPECT_TRUE(has("2 рішення"));
    showCard(Card::Attention{.text = "Запис без звуку"});
    EXPECT_TRUE(has("Запис без звуку"));
}

class ProcessingBarTest : public kit::testing::KitTest {
protected:
    void showBar(const ProcessingBar* bar, bool reduceMotion) {
        kit::EnvironmentValues environment;
        environment.reduceMotion = reduceMotion;
        // The builder reads the bar through the pointer on each build, so a test can change it and
        // build again. The bar must stay alive while the tree builds.
        KitTest::show([bar] { return View(*bar).frame({.width = 200}); }, {300, 50}, environment);
    }
};

TEST_F(ProcessingBarTest, AnActiveBarSlidesUntilItsProgressIsKnown) {
    ProcessingBar bar{.isActive = true};
    showBar(&bar, false);
    tree->draw();
    EXPECT_TRUE(tree->isAnimating());
    bar.progress = 0.5;
    // The tree can't notice a change in a plain struct, so it has to be told to build again before
    // the next draw.
    tree->setNeedsBuild();
    tree->draw();
    EXPECT_FALSE(tree->isAnimating());
}

// Here reduced motion is set before the first draw, so the slide must not begin at all.
TEST_F(ProcessingBarTest, WithReducedMotionTheSegmentStandsStill) {
    ProcessingBar bar{.isActive = true};
    showBar(&bar, true);
    tree->draw();
    EXPECT_FALSE(tree->isAnimating());
}

TEST_F(ProcessingBarTest, ReduceMotionTurnedOnStopsASlidingBar) {
    ProcessingBar bar{.isActive = true};
    showBar(&bar, false);
    tree->draw();
    // The bar has to be sliding first, or the last check would pass without showing that anything
    // stopped.
    ASSERT_TRUE(tree->isAnimating());
    kit::EnvironmentValues still;
    still.reduceMotion = true;
    // The new environment alone must reach the bar; no rebuild is asked for here.
    tree->setEnvironment(still);
    tree->draw();
    EXPECT_FALSE(tree->isAnimating());
}

}  // namespace
}  // namespace tovira
