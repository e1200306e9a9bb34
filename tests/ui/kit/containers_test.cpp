/*
 * Checks the ready-made containers inside a running tree: split view, tabs, self-updating texts,
 * progress views and forms. Input goes through pointer events or press, and time is moved by hand
 * on the queue. In both cases tree->update() has to run before new frames or texts can be read.
 */
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

using ContainersTest = KitTest;

TEST_F(ContainersTest, SplitViewSidebarKeepsItsWidthsAndFollowsADrag) {
    show([] {
        return NavigationSplitView({.min = 240, .ideal = 288, .max = 360}, Rectangle().identifier("sidebar"),
                                   Rectangle().identifier("detail"));
    },
         {1000, 600});
    EXPECT_EQ(frame("sidebar").size, (Size{288, 600}));
    // The divider takes 1 between the two sides: 288 + 1 = 289, and 1000 - 289 leaves 711.
    EXPECT_EQ(frame("detail"), (Rect{{289, 0}, {711, 600}}));
    // Takes hold in the middle of the divider. A drag of 100 would make the sidebar 388 wide, so
    // it stops at its maximum of 360.
    tree->pointerDown({288.5, 300});
    tree->pointerMove({388.5, 300});
    tree->pointerUp({388.5, 300});
    tree->update();
    EXPECT_EQ(frame("sidebar").width(), 360);
    // The divider has moved to 360, so the second drag must start there. It would leave about 200
    // and stops at the minimum of 240.
    tree->pointerDown({360.5, 300});
    tree->pointerMove({200, 300});
    tree->pointerUp({200, 300});
    // A full rebuild, to show that the dragged width is kept and does not fall back to the ideal
    // one.
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(frame("sidebar").width(), 240);
}

TEST_F(ContainersTest, TabSelectionSurvivesRebuilds) {
    show([] {
        return TabView({{"Загальні", "gearshape", Text("general")},
                        {"Запис", "waveform", Text("recording")},
                        {"Моделі", "cpu", Text("models")}});
    });
    EXPECT_TRUE(tree->find(Query::text("general")));
    find(Query::text("Моделі")).press();
    tree->update();
    // The content names no selected tab, so a rebuild would return to the first one if the tree
    // did not keep the choice.
    tree->setNeedsBuild();
    tree->update();
    EXPECT_TRUE(tree->find(Query::text("models")));
    EXPECT_FALSE(tree->find(Query::text("general")));
}

TEST_F(ContainersTest, TimerTextCountsUpOnItsOwn) {
    // 59.5 s ago reads 0:59, since part seconds are dropped; half a second later the full minute
    // is reached.
    const Date since = clock.now().adding(-59.5);
    show([since] { return Text::timer(since).identifier("timer"); });
    EXPECT_EQ(find(Query::identifier("timer")).text(), "0:59");
    queue.advance(0.5);
    tree->update();
    EXPECT_EQ(find(Query::identifier("timer")).text(), "1:00");
    EXPECT_EQ(tree->stats().builds, 1u) << "a tick lays out; it builds nothing";
    // 3725 = 3600 + 2 * 60 + 5. A start that lies in the future shows zero, not a negative time.
    EXPECT_EQ(timerText(3725), "1:02:05");
    EXPECT_EQ(timerText(-3), "0:00");
}

TEST_F(ContainersTest, TimelineRebuildsAtEachMinute) {
    // Set before the view is shown: 50 s into the minute that began at 600.
    clock.setNow(Date{600 + 50});
    std::vector<double> minutes;
    show([&] {
        // Receives the start of the minute, 600, and not the current 650.
        return EveryMinuteTimeline([&](Date minute) {
            minutes.push_back(minute.secondsSince2001);
            return Text("today");
        });
    });
    // Stops one second short of the next minute, so no second build may have happened.
    queue.advance(9);
    tree->update();
    EXPECT_EQ(minutes, (std::vector<double>{600}));
    queue.advance(1);
    tree->update();
    EXPECT_EQ(minutes, (std::vector<double>{600, 660}));
}

TEST_F(ContainersTest, SpinnerKeepsFramesComing) {
    show([] { return ProgressView().controlSize(ControlSize::small); });
    // The animating flag is looked at after a draw, with no change of state to cause it.
    tree->draw();
    EXPECT_TRUE(tree->isAnimating());
    EXPECT_EQ(tree->find(Query::kind("spinner"))->frame().size, (Size{16, 16}));
}

TEST_F(ContainersTest, ProgressBarFillsItsFraction) {
    show([] {
        return ProgressView(0.427).frame({.width = 200}).frame(
            {.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    });
    std::vector<Rect> fills;
    for (const auto& command : tree->draw().commands) {
        if (const auto* fill = std::get_if<draw::Fill>(&command)) fills.push_back(fill->path.bounds());
    }
    // The track comes first and the filled part over it: 200 * 0.427 = 85.4.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].width(), 200);
    EXPECT_NEAR(fills[1].width(), 85.4, 1e-9);
}

TEST_F(ContainersTest, FormSectionsStackTheirRows) {
    show([] {
        return Form({Section({Text("Вигляд"), Text("Мова підсумків")}, Text("Загальне"),
                             Text("Для нових зустрічей."))});
    });
    const Rect first = find(Query::text("Вигляд")).frame();
    const Rect second = find(Query::text("Мова підсумків")).frame();
    const Rect footer = find(Query::text("Для нових зустрічей.")).frame();
    // Only the order from top to bottom and the shared left edge are fixed here; the spacing may
    // change without breaking the test.
    EXPECT_LT(first.maxY(), second.minY());
    EXPECT_LT(second.maxY(), footer.minY());
    EXPECT_EQ(first.minX(), second.minX());
}

}  // namespace
}  // namespace tovira::kit::testing
