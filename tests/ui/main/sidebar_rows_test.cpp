/*
 * Lays out the sidebar's rows one at a time in a tree 240 points wide and checks their texts,
 * positions, selection and presses. Each test calls show, which replaces the view under test, and
 * then looks nodes up by text, kind or label. Nodes have to be looked up again after another show,
 * which is why the helpers search the tree on each call. Expected positions are sums of padding,
 * spacing and the size of what stands before.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/kit_fixture.h"
#include "ui/main/day_header.h"
#include "ui/main/dictations_row.h"
#include "ui/main/meeting_list_row.h"
#include "ui/main/on_this_mac.h"
#include "ui/main/recording_row.h"
#include "ui/main/today_row.h"
#include "ui/main/update_badge.h"

namespace tovira {
namespace {

using kit::AccessibilityTraits;
using kit::NodeRef;
using kit::Query;
using kit::View;

class SidebarRowsTest : public kit::testing::KitTest {
protected:
    // The builder holds its own copy of the view and returns it on each build, so a temporary row
    // can be passed in. The width of 240 is what full-width rows are compared with.
    void show(View view) { KitTest::show([view] { return view; }, {240, 300}); }
    bool has(const std::string& text) { return tree->find(Query::text(text)).has_value(); }
    NodeRef button() { return find(Query::kind("button")); }
    bool isSelected(const NodeRef& node) { return contains(node.accessibilityTraits(), AccessibilityTraits::selected); }
    // A row may carry the selected trait on a container and not on its text, so this climbs from
    // the node through its parents and stops after the root.
    bool isSelectedWithin(const NodeRef& node) {
        for (std::optional<NodeRef> at = node; at; at = at->parent()) {
            if (isSelected(*at)) return true;
        }
        return false;
    }
    // The shape laid out at exactly this size.
    std::optional<NodeRef> shapeOfSize(double side) {
        // Exact comparison works because the sizes asked for are whole numbers. The first match is
        // returned, and nothing if there is none, so tests assert the result before using it.
        for (const NodeRef& shape : tree->findAll(Query::kind("shape"))) {
            if (shape.frame().width() == side && shape.frame().height() == side) return shape;
        }
        return std::nullopt;
    }
};

// Zero gives no detail at all, not an empty string, and the row then leaves the second text out.
TEST_F(SidebarRowsTest, TheDictationsEntryCountsTodayOnlyFromOne) {
    EXPECT_EQ(DictationsRow::detail(0), std::nullopt);
    EXPECT_EQ(DictationsRow::detail(1), "1 сьогодні");
    EXPECT_EQ(DictationsRow::detail(12), "12 сьогодні");

    int selections = 0;
    show(DictationsRow{.today = 3, .selected = true, .select = [&] { ++selections; }});
    EXPECT_TRUE(has("Диктовки"));
    EXPECT_TRUE(has("3 сьогодні"));
    EXPECT_TRUE(isSelected(button()));
    EXPECT_EQ(button().frame().height(), 34);
    EXPECT_EQ(button().frame().width(), 240);
    // The press goes to the title text and must reach the row's action, so a click on the words
    // counts as a click on the row.
    EXPECT_TRUE(find(Query::text("Диктовки")).press());
    EXPECT_EQ(selections, 1);

    show(DictationsRow{.today = 0});
    EXPECT_FALSE(has("0 сьогодні"));
    EXPECT_FALSE(isSelected(button()));
}

TEST_F(SidebarRowsTest, TheTodayEntryShowsItsTitleBesideTheTile) {
    show(TodayRow{.selected = false});
    const auto tile = shapeOfSize(22);
    ASSERT_TRUE(tile);
    // Padded 10, then the tile and 10 of spacing.
    EXPECT_EQ(tile->frame().minX(), 10);
    // 42 is the padding of 10, the 22-point tile and the spacing of 10.
    EXPECT_EQ(find(Query::text("Сьогодні")).frame().minX(), 42);
}

// The positions hang together from top to bottom: 8 points above the title, 3 between title and
// status, 8 below the status. They are measured from the card and the texts, so the test holds
// whatever the height of a text line.
TEST_F(SidebarRowsTest, AMeetingRowShowsItsTitleAndStatusAndCarriesTheSelection) {
    const MeetingListContent::Item item{.id = Uuid::random(),
                                        .title = "Щотижнева зустріч",
                                        .status = MeetingListContent::Status::attention("Потрібна увага")};
    show(MeetingListRow{.item = item, .selected = true});
    const kit::Rect title = find(Query::text("Щотижнева зустріч")).frame();
    const NodeRef status = find(Query::text("Потрібна увага"));
    // The card behind the row spans the full width.
    const auto card = tree->findAll(Query::kind("shape")).front();
    EXPECT_EQ(card.frame().width(), 240);
    EXPECT_EQ(title.minX(), 10);
    EXPECT_EQ(title.minY(), card.frame().minY() + 8);
    EXPECT_EQ(status.frame().minX(), 10);
    EXPECT_EQ(status.frame().minY(), title.maxY() + 3);
    EXPECT_EQ(card.frame().maxY(), status.frame().maxY() + 8);
    EXPECT_TRUE(isSelectedWithin(status));

    show(MeetingListRow{.item = item, .selected = false});
    EXPECT_FALSE(isSelectedWithin(find(Query::text("Потрібна увага"))));
}

// The halo is 17 points across and the dot 9, so it sticks out 4 points on both sides. Those 4
// points must not push the text, which starts at 29.
TEST_F(SidebarRowsTest, WhileStartingTheDotIsDimAndNoSecondLineShows) {
    show(RecordingRow{.state = RecordingRow::State::starting(), .callApp = "Zoom"});
    EXPECT_TRUE(has("Вмикаємо запис…"));
    // The call's application is known here, but it waits until the recording runs.
    EXPECT_FALSE(has("Zoom · "));
    const auto dot = shapeOfSize(9);
    const auto halo = shapeOfSize(17);
    ASSERT_TRUE(dot && halo);
    EXPECT_DOUBLE_EQ(dot->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(halo->opacity(), 0.4);
    EXPECT_EQ(halo->frame().midX(), dot->frame().midX());
    // The halo takes no room: the text follows the 9-point dot.
    EXPECT_EQ(find(Query::text("Вмикаємо запис…")).frame().minX(), 10 + 9 + 10);
    EXPECT_EQ(button().help(), "Показати запис");
}

TEST_F(SidebarRowsTest, TheSecondLineShowsAProblemFirstThenTheApplicationAndTimer) {
    // 65 seconds before the fixture's clock, which the timer must show as 1:05.
    const Date since = clock.now().adding(-65);
    // A problem doesn't wait for the recording to run: it shows while starting, when the
    // application would not.
    show(RecordingRow{.state = RecordingRow::State::starting(), .problem = RecordingProblem::othersNotAllowed});
    EXPECT_TRUE(has("⚠︎ Співрозмовники не записуються"));

    // The problem takes the whole second line, so both the application and the timer give way to
    // it.
    show(RecordingRow{.state = RecordingRow::State::recording(since),
                      .callApp = "Zoom",
                      .problem = RecordingProblem::microphoneSilent});
    EXPECT_TRUE(has("Йде запис"));
    EXPECT_TRUE(has("⚠︎ Мікрофон не чути"));
    EXPECT_FALSE(has("1:05"));
    EXPECT_DOUBLE_EQ(shapeOfSize(9)->opacity(), 1);

    int selections = 0;
    show(RecordingRow{.state = RecordingRow::State::recording(since), .callApp = "Zoom", .select = [&] { ++selections; }});
    EXPECT_TRUE(has("Zoom · "));
    EXPECT_TRUE(has("1:05"));
    EXPECT_TRUE(button().press());
    EXPECT_EQ(selections, 1);

    // Without an application the timer stands alone, with no separator left in front of it.
    show(RecordingRow{.state = RecordingRow::State::recording(since)});
    EXPECT_TRUE(has("1:05"));
    EXPECT_FALSE(has(" · "));
}

// The version is free text: its space and brackets must come through unchanged after the
// application's name.
TEST_F(SidebarRowsTest, TheUpdateBadgeNamesTheVersionAsGiven) {
    int shown = 0;
    show(UpdateBadge{.version = "2.1 (beta 3)", .show = [&] { ++shown; }});
    EXPECT_TRUE(has("Доступне оновлення"));
    EXPECT_TRUE(has("Tovira 2.1 (beta 3)"));
    EXPECT_EQ(button().help(), "Показати оновлення");
    EXPECT_TRUE(button().press());
    EXPECT_EQ(shown, 1);
}

// Both views are in one tree, so a single search for a button covers them. The card's title and
// status are read out as one label, joined by a comma.
TEST_F(SidebarRowsTest, TheFooterCardAndDayHeaderAreNotButtons) {
    show(View(kit::VStack({View(DayHeader{.title = "Вчора"}), View(OnThisMac{.status = "Моделі · 42 %"})})));
    EXPECT_FALSE(tree->find(Query::kind("button")));
    EXPECT_TRUE(has("Вчора"));
    EXPECT_TRUE(tree->find(Query::label("Усе на цьому комп'ютері, Моделі · 42 %")));
}

}  // namespace
}  // namespace tovira
