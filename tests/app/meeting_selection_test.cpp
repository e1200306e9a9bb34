/*
 * Checks how the chosen meeting and the shown page move together, and that observers hear of real
 * changes only. A table sets a starting state, attaches counters, sets one id and compares both
 * values and both counts. A second test covers the initial state and setting the page directly.
 */
#include "app/meeting_selection.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovira {
namespace {

using Page = MeetingSelection::Page;

TEST(MeetingSelectionTest, TheChosenMeetingTurnsThePageAndNotifiesOnlyOnChange) {
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    struct Row {
        const char* name;
        std::optional<Uuid> startID;
        Page startPage;
        std::optional<Uuid> setID;
        Page page;
        int idChanges;
        int pageChanges;
    };
    // Choosing a meeting turns to the meeting page, but choosing none leaves the page alone. In
    // the third row the id is unchanged and the page still turns, so the counts are 0 and 1.
    const std::vector<Row> rows{
        {"a meeting from today", std::nullopt, Page::today, first, Page::meeting, 1, 1},
        {"a meeting from the journal", std::nullopt, Page::dictations, first, Page::meeting, 1, 1},
        {"the same meeting from the journal", first, Page::dictations, first, Page::meeting, 0, 1},
        {"another meeting on the meeting page", first, Page::meeting, second, Page::meeting, 1, 0},
        {"no meeting on the meeting page", first, Page::meeting, std::nullopt, Page::meeting, 1, 0},
        {"no meeting on today", std::nullopt, Page::today, std::nullopt, Page::today, 0, 0},
    };
    for (const Row& row : rows) {
        MeetingSelection selection;
        // The id goes first because setting a meeting turns the page; the page set next then
        // stands as the starting one.
        selection.setID(row.startID);
        selection.setPage(row.startPage);
        int idChanges = 0;
        int pageChanges = 0;
        // Attached after the setup, so only the setID below is counted. The last row expects 0 and
        // 0, so observing must not itself call back.
        const Connection ids = selection.id().observe([&](const auto&) { ++idChanges; });
        const Connection pages = selection.page().observe([&](const auto&) { ++pageChanges; });
        selection.setID(row.setID);
        EXPECT_EQ(selection.id().get(), row.setID) << row.name;
        EXPECT_EQ(selection.page().get(), row.page) << row.name;
        EXPECT_EQ(idChanges, row.idChanges) << row.name;
        EXPECT_EQ(pageChanges, row.pageChanges) << row.name;
    }
}

TEST(MeetingSelectionTest, StartsOnTodayAndSettingTheSamePageTellsNobody) {
    MeetingSelection selection;
    EXPECT_EQ(selection.id().get(), std::nullopt);
    EXPECT_EQ(selection.page().get(), Page::today);
    int changes = 0;
    const Connection pages = selection.page().observe([&](const auto&) { ++changes; });
    // The page is already today, so no call is due; the change to dictations then brings exactly
    // one.
    selection.setPage(Page::today);
    EXPECT_EQ(changes, 0);
    selection.setPage(Page::dictations);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace tovira
