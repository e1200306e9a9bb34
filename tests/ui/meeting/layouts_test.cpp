/*
 * Checks the two layouts of the meeting page: a row that wraps its items and a grid of at most two
 * columns. Both are tested as plain functions from sizes to frames or rows, with no view tree, and
 * the grid also as a laid-out view whose frames must match that arithmetic.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ui/kit/kit_fixture.h"
#include "ui/meeting/flow_row.h"
#include "ui/meeting/section_grid.h"

namespace tovira {
namespace {

using kit::Rect;
using kit::Size;

TEST(FlowRowTest, FramesWrapAtTheWidth) {
    const FlowRow row{.spacing = 6};
    struct Case {
        const char* name;
        std::vector<Size> sizes;
        double width;
        std::vector<Rect> frames;
    };
    // The next item starts after the last one's width and the spacing, so 30 + 6 = 36. A third
    // item of 50 would end at 132, past the width of 100, and moves below the tallest item of the
    // line, to 20 + 6 = 26. An item wider than the row keeps its width and gets a line to itself,
    // but a first item never wraps, since that would leave an empty line above it.
    const std::vector<Case> cases = {
        {"nothing", {}, 100, {}},
        {"one line", {{30, 10}, {40, 20}}, 100, {{{0, 0}, {30, 10}}, {{36, 0}, {40, 20}}}},
        {"wraps below the tallest", {{30, 10}, {40, 20}, {50, 5}}, 100,
         {{{0, 0}, {30, 10}}, {{36, 0}, {40, 20}}, {{0, 26}, {50, 5}}}},
        {"an item wider than the width stands alone", {{30, 10}, {200, 10}, {10, 10}}, 100,
         {{{0, 0}, {30, 10}}, {{0, 16}, {200, 10}}, {{0, 32}, {10, 10}}}},
        {"a first wide item stays on the first line", {{200, 10}}, 100, {{{0, 0}, {200, 10}}}},
        {"no width: one line", {{30, 10}, {40, 20}, {50, 5}}, kit::infinity,
         {{{0, 0}, {30, 10}}, {{36, 0}, {40, 20}}, {{82, 0}, {50, 5}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(row.frames(c.sizes, c.width), c.frames) << c.name;
    }
    // The size is what the frames cover together, which for one line is 30 + 6 + 40 + 6 + 50 = 132
    // by the tallest 20.
    EXPECT_EQ(FlowRow::size({}), (Size{0, 0}));
    EXPECT_EQ(FlowRow::size(row.frames({{30, 10}, {40, 20}, {50, 5}}, kit::infinity)), (Size{132, 20}));
}

TEST(SectionGridTest, ColumnsRowsAndHeights) {
    const SectionGrid grid{.spacing = 16, .narrowest = 280};
    struct Case {
        double width;
        std::size_t count;
        int columns;
    };
    // Two columns need 2 × 280 + 16 = 576 points and also two sections: one section, or none, gets
    // a single column however wide the page is.
    for (const Case& c : std::vector<Case>{{575, 4, 1}, {576, 4, 2}, {2000, 1, 1}, {576, 2, 2}, {576, 0, 1}}) {
        EXPECT_EQ(grid.columnCount(c.width, c.count), c.columns) << c.width << " " << c.count;
    }
    const std::vector<double> heights{40, 90, 60};
    // At 576 the columns are exactly 280 wide. The first row takes the taller of 40 and 90, the
    // second holds the one section left over.
    const auto rows = grid.rows(576, 3, [&](std::size_t i, double width) {
        EXPECT_EQ(width, 280);
        return heights[i];
    });
    EXPECT_EQ(rows, (std::vector<SectionGrid::Row>{{{0, 1}, 280, 90}, {{2}, 280, 60}}));
    EXPECT_EQ(grid.height(rows), 90 + 16 + 60);
    EXPECT_EQ(grid.height({}), 0);
    EXPECT_EQ(grid.width(std::nullopt), 576);
    // Below 576 the single column takes the full width instead of staying at 280.
    EXPECT_EQ(grid.rows(500, 2, [](std::size_t, double) { return 1.0; })[0].columnWidth, 500);
}

class SectionGridViewTest : public kit::testing::KitTest {};

TEST_F(SectionGridViewTest, ThreeSectionsLeaveTheFourthCellEmptyAndShorterOnesKeepTheirHeight) {
    show(
        [] {
            std::vector<kit::View> sections;
            for (double h : {40.0, 90.0, 60.0}) {
                sections.push_back(kit::Rectangle().frame({.height = h}).identifier("s" + std::to_string(int(h))));
            }
            return SectionGrid{.spacing = 16, .narrowest = 280}(sections).frame(
                {.maxWidth = kit::infinity, .maxHeight = kit::infinity, .alignment = kit::Alignment::topLeading()});
        },
        {600, 400});
    // The columns are (600 - 16) / 2 = 292 wide. The first section keeps its 40 points in a row 90
    // high, and the third starts below the taller one, at 90 + 16 = 106.
    EXPECT_EQ(frame("s40"), (Rect{{0, 0}, {292, 40}}));
    EXPECT_EQ(frame("s90"), (Rect{{308, 0}, {292, 90}}));
    EXPECT_EQ(frame("s60"), (Rect{{0, 106}, {292, 60}}));
}

// A fixed size proposes no width, so the grid falls back to 576, and the second column starts at
// 280 + 16 = 296.
TEST_F(SectionGridViewTest, WithoutAWidthProposedItTakesTwoNarrowestColumns) {
    show([] {
        return SectionGrid{.spacing = 16, .narrowest = 280}({kit::Rectangle().frame({.height = 10}).identifier("a"),
                                                             kit::Rectangle().frame({.height = 10}).identifier("b")})
            .fixedSize()
            .identifier("grid");
    });
    EXPECT_EQ(frame("grid").width(), 576);
    EXPECT_EQ(frame("b").minX() - frame("grid").minX(), 296);
}

}  // namespace
}  // namespace tovira
