/*
 * Checks the geometry of the level bars as plain numbers, then reads the card and the row through
 * a view tree. The bar tests call TrackBars::layout() directly and look at the frames, radii and
 * opacities it returns. The view tests go through show(), which builds a new tree of 500 by 400,
 * and then query it for texts, labels and accessibility values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/kit.h"
#include "ui/recording/level_row.h"
#include "ui/recording/track_bars.h"
#include "ui/recording/track_card.h"

namespace tovira {
namespace {

using kit::Query;
using kit::Size;

TEST(TrackBarsTest, TheBarCountFollowsTheWidthWithinItsLimits) {
    struct Case {
        double width;
        std::size_t count;
        double barWidth;
        double radius;
    };
    // At 300 there are 30 bars and 29 gaps of 4, which leaves 184 / 30, about 6.13, for a bar. At
    // 50 the count stops at 10, since 10 × 1.4 + 9 × 4 = 50, and the radius drops to half the
    // bar's width.
    for (const Case& c : {Case{300, 30, (300 - 4 * 29) / 30.0, 3}, Case{50, 10, 1.4, 0.7}, Case{1000, 80, (1000 - 4 * 79) / 80.0, 3}}) {
        SCOPED_TRACE(c.width);
        const auto bars = TrackBars::layout({c.width, 64}, 4, {});
        ASSERT_EQ(bars.size(), c.count);
        EXPECT_NEAR(bars[0].frame.width(), c.barWidth, 1e-9);
        EXPECT_NEAR(bars[0].cornerRadius, c.radius, 1e-9);
        EXPECT_NEAR(bars.back().frame.maxX(), c.width, 1e-9);
    }
}

TEST(TrackBarsTest, SilenceDrawsLowBarsWithTheFiveNewestFaint) {
    // The second height is below the resting height of 4, so the bars must shrink to 3.
    for (double height : {64.0, 3.0}) {
        const auto bars = TrackBars::layout({300, height}, 4, {});
        for (std::size_t index = 0; index < bars.size(); ++index) {
            EXPECT_DOUBLE_EQ(bars[index].frame.height(), std::min(height, 4.0));
            // With 30 bars, indexes 25 to 29 are faint. The unsigned subtraction needs at least
            // five bars.
            EXPECT_DOUBLE_EQ(bars[index].opacity, index < bars.size() - 5 ? 1.0 : 0.35) << index;
        }
    }
}

TEST(TrackBarsTest, TheNewestLevelIsTheRightmostBarAndLoudnessIsSquared) {
    const auto bars = TrackBars::layout({300, 64}, 4, {1.0F, 0.5F});
    ASSERT_EQ(bars.size(), 30U);
    EXPECT_DOUBLE_EQ(bars[29].frame.height(), 19);  // 4 + 60 × 0.25
    // Bars are centred vertically: one of 19 in 64 begins at 22.5.
    EXPECT_DOUBLE_EQ(bars[29].frame.minY(), (64 - 19) / 2.0);
    EXPECT_DOUBLE_EQ(bars[28].frame.height(), 64);
    EXPECT_DOUBLE_EQ(bars[27].frame.height(), 4);

    // The 30 bars show indexes 70 to 99 of these levels. Had they taken the oldest ones instead,
    // last[0] would be 64 high.
    std::vector<float> long_(100, 0.0F);
    long_.back() = 1;
    long_.front() = 1;
    const auto last = TrackBars::layout({300, 64}, 4, long_);
    EXPECT_DOUBLE_EQ(last[0].frame.height(), 4);  // the oldest fell off the left
    EXPECT_DOUBLE_EQ(last[29].frame.height(), 64);
}

class TrackCardTest : public ::testing::Test {
protected:
    kit::ViewTree& show(kit::View view) {
        tree = std::make_unique<kit::ViewTree>([view] { return view; }, measurer, queue);
        tree->setSize({500, 400});
        tree->update();
        return *tree;
    }

    // The value of the outermost view that assistive technology reads one.
    static std::optional<std::string> value(const kit::NodeRef& node) {
        // Presence counts here, not content: an empty string ends the search too, so an empty
        // value can be told from no value at all.
        if (node.accessibilityValue()) return node.accessibilityValue();
        for (const kit::NodeRef& child : node.children()) {
            if (auto found = value(child)) return found;
        }
        return std::nullopt;
    }

    // The queue uses the clock, and the tree uses the queue and the measurer, so the tree is
    // declared last and destroyed first.
    ManualClock clock;
    ManualMainQueue queue{clock};
    kit::FixedWidthTextMeasurer measurer;
    std::unique_ptr<kit::ViewTree> tree;
};

TEST_F(TrackCardTest, OnlyADeniedOtherAppsPermissionOffersTheSettings) {
    for (RecordingProblem problem : {RecordingProblem::microphoneStopped, RecordingProblem::microphoneSilent,
                                     RecordingProblem::othersNotHeard, RecordingProblem::othersNotAllowed}) {
        // The callback refers to this local, so the button may be pressed only within the same
        // pass of the loop.
        int opened = 0;
        show(TrackCard{.title = "Співрозмовники",
                       .source = "Звук інших програм",
                       .levels = {0.427F},
                       .color = kit::Color::white(),
                       .isLive = true,
                       .problem = problem,
                       .openSettings = [&] { ++opened; }});
        const auto button = tree->find(Query::text("Відкрити налаштування"));
        EXPECT_EQ(button.has_value(), problem == RecordingProblem::othersNotAllowed) << rawValue(problem);
        if (button) {
            EXPECT_TRUE(button->press());
            EXPECT_EQ(opened, 1);
        }
    }
}

TEST_F(TrackCardTest, TheCardReadsItsNewestLevelAsAPercentage) {
    show(TrackCard{.title = "Я", .source = "Мікрофон", .levels = {0.9F, 0.427F}, .color = kit::Color::white()});
    // The last level is the newest, and its 42.7 is cut to 42, not rounded to 43.
    EXPECT_EQ(value(*tree->root()), "42%");
    show(TrackCard{.title = "Я", .source = "Мікрофон", .levels = {}, .color = kit::Color::white()});
    EXPECT_EQ(value(*tree->root()), "");
}

TEST_F(TrackCardTest, ALongProblemMessageWrapsAndMakesTheCardTaller) {
    auto card = [](std::optional<RecordingProblem> problem) {
        return TrackCard{.title = "Я", .source = std::string(200, 'x'), .levels = {}, .color = kit::Color::white(),
                         .isLive = false, .problem = problem};
    };
    show(kit::View(card(std::nullopt)).fixedSize(false, true));
    // Copied out as a number, because the next show() replaces the tree it is read from.
    const double plain = tree->root()->frame().height();
    const kit::Rect source = tree->find(Query::text(std::string(200, 'x')))->frame();
    EXPECT_LE(source.height(), 20);  // one line, cut short
    show(kit::View(card(RecordingProblem::othersNotHeard)).fixedSize(false, true));
    EXPECT_GT(tree->root()->frame().height(), plain + 20);
}

TEST_F(TrackCardTest, ALevelRowIsOneElementNamedByItsTitle) {
    show(LevelRow{.title = "Мікрофон", .level = 0.5F, .color = kit::Color::white()});
    const auto row = tree->find(Query::label("Мікрофон"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->accessibilityValue(), "50%");
}

}  // namespace
}  // namespace tovira
