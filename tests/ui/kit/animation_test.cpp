/*
 * Checks animations against a clock that the tests move by hand. A table tests the progress of
 * single curves; the other tests change a value, draw, advance the clock and read the result from
 * the drawing list. The draw straight after a change matters: it shows the starting value, and the
 * steps that follow are measured from there. A view at full opacity or at scale 1 opens no group,
 * so an empty list or a null pointer from the helpers is a result too.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

// One moment on one curve. The name also becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct CurveCase {
    const char* name;
    Animation animation;
    double elapsed;
    // The share of the way from the old value to the new. It need not grow with time: a reversing
    // repeat brings it back down.
    double fraction;
    bool finished;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const CurveCase& value, std::ostream* out) { *out << value.name; }

class AnimationCurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(AnimationCurveTest, ProgressAtATime) {
    const CurveCase& c = GetParam();
    const auto progress = c.animation.progress(c.elapsed);
    // The eased values in the table are written to six decimals, hence the tolerance.
    EXPECT_NEAR(progress.fraction, c.fraction, 1e-6);
    EXPECT_EQ(progress.finished, c.finished);
}

// At 1.25 s a one-second curve is a quarter into its second run: reversing gives 1 - 0.25 = 0.75,
// restarting gives 0.25. Two runs reverse as well and so end at 0, finished. A duration of 0 must
// give 1 at once, although elapsed over duration would be 0 / 0 there.
INSTANTIATE_TEST_SUITE_P(
    Curves, AnimationCurveTest,
    ::testing::Values(CurveCase{"linearStart", Animation::linear(0.1), 0, 0, false},
                      CurveCase{"linearHalf", Animation::linear(0.1), 0.05, 0.5, false},
                      CurveCase{"linearEnd", Animation::linear(0.1), 0.1, 1, true},
                      CurveCase{"easeInOutIsSymmetric", Animation::easeInOut(0.2), 0.1, 0.5, false},
                      CurveCase{"easeInOutStartsSlowly", Animation::easeInOut(1), 0.1, 0.019722, false},
                      CurveCase{"easeOutStartsQuickly", Animation::easeOut(1), 0.1, 0.160572, false},
                      CurveCase{"repeatingReturns", Animation::linear(1).repeatForever(true), 1.25, 0.75, false},
                      CurveCase{"repeatingRestarts", Animation::linear(1).repeatForever(false), 1.25, 0.25, false},
                      CurveCase{"repeatingNeverEnds", Animation::linear(1).repeatForever(true), 1e6 + 0.5, 0.5, false},
                      CurveCase{"evenRepeatsEndWhereTheyBegan", Animation::linear(1).repeatCount(2), 2, 0, true},
                      CurveCase{"noDurationEndsAtOnce", Animation::linear(0), 0, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives the opacity of each group in drawing order, whatever the group was opened for, so the
// scenes here are kept to one faded view.
std::vector<double> groupOpacities(const DrawingList& list) {
    std::vector<double> out;
    for (const auto& command : list.commands) {
        if (const auto* group = std::get_if<draw::GroupBegin>(&command)) out.push_back(group->opacity);
    }
    return out;
}

// In drawing order, so back() is the shape drawn last.
std::vector<Rect> fillBounds(const DrawingList& list) {
    std::vector<Rect> out;
    for (const auto& command : list.commands) {
        if (const auto* fill = std::get_if<draw::Fill>(&command)) out.push_back(fill->path.bounds());
    }
    return out;
}

// Returns null when nothing is scaled or moved. The pointer leads into the list passed in and
// holds only as long as that list does.
const draw::GroupBegin* firstTransform(const DrawingList& list) {
    for (const auto& command : list.commands) {
        if (const auto* group = std::get_if<draw::GroupBegin>(&command); group && !group->transform.isIdentity()) {
            return group;
        }
    }
    return nullptr;
}

// A button that fades its own content: pressing it flips a state kept by the view, and the
// animation is handed over with that one change.
struct Fader {
    View body(ViewContext& context) const {
        const State<bool> on = context.state("on", false);
        return Button(Rectangle().fill(Color::black()).frame(10, 10).opacity(*on ? 1.0 : 0.2),
                      [on] { on.set(!*on, Animation::linear(1)); })
            .buttonStyle(PlainButtonStyle())
            .identifier("fader");
    }
};

using AnimationTest = KitTest;

TEST_F(AnimationTest, AnAnimatedChangeTravelsOnTheClock) {
    show([] { return View(Fader{}); });
    EXPECT_EQ(groupOpacities(tree->draw()), std::vector<double>{0.2});
    find(Query::identifier("fader")).press();
    // No time has passed since the press, so the first frame still shows the old opacity.
    EXPECT_EQ(groupOpacities(tree->draw()), std::vector<double>{0.2});
    EXPECT_TRUE(tree->isAnimating());
    clock.advance(0.5);
    ASSERT_EQ(groupOpacities(tree->draw()).size(), 1u);
    // Half of the way from 0.2 to 1: 0.2 + 0.8 * 0.5 = 0.6. Drawing twice at the same time gives
    // the same frame.
    EXPECT_NEAR(groupOpacities(tree->draw())[0], 0.6, 1e-9);
    clock.advance(0.5);
    // At opacity 1 the group is gone, which is how the end of the fade shows.
    EXPECT_TRUE(groupOpacities(tree->draw()).empty());
    EXPECT_FALSE(tree->isAnimating());
}

TEST_F(AnimationTest, AChangeWithoutAnimationTakesEffectAtOnce) {
    double opacity = 0.2;
    show([&] { return Rectangle().frame(10, 10).opacity(opacity); });
    tree->draw();
    opacity = 0.8;
    tree->setNeedsBuild();
    // The comparison is exact, since the new value is used as it is and nothing is interpolated.
    EXPECT_EQ(groupOpacities(tree->draw()), std::vector<double>{0.8});
    EXPECT_FALSE(tree->isAnimating());
}

TEST_F(AnimationTest, AnimationModifierAnimatesWhenItsValueChanges) {
    double level = 0.2;
    int unrelated = 0;
    // The modifier watches level alone. The text above the bar changes with another variable,
    // which lets the test rebuild without touching the watched value.
    show([&] {
        return VStack({Text(std::to_string(unrelated)).font(small()),
                       GeometryReader([level](Size size) {
                           return Rectangle().frame({.width = size.width * level}).identifier("fill");
                       }).frame(100, 8)})
            .animation(Animation::linear(0.1), level);
    });
    tree->draw();
    level = 0.6;
    tree->setNeedsBuild();
    // Starts the animation from the old width, 100 * 0.2 = 20. Halfway to 60 the bar is 40 wide.
    tree->draw();
    clock.advance(0.05);
    EXPECT_NEAR(fillBounds(tree->draw()).back().width(), 40, 1e-9);
    clock.advance(0.05);
    EXPECT_NEAR(fillBounds(tree->draw()).back().width(), 60, 1e-9);
    // Another change, the level staying, is not animated.
    unrelated = 1;
    tree->setNeedsBuild();
    tree->draw();
    EXPECT_FALSE(tree->isAnimating());
}

// The breathing rings of the record button: when shown and whenever the
// recording flag changes, a repeating reversing scale starts while
// recording, and a change without animation stops it.
struct Rings {
    // Points at the test's flag, which is read at each build; flipping it does nothing until the
    // tree is told to build again.
    const bool* recording;

    View body(ViewContext& context) const {
        const State<bool> breathe = context.state("breathe", false);
        const bool recordingNow = *recording;
        // Captures by value, because the rule runs after body has returned.
        auto rule = [breathe, recordingNow] {
            if (recordingNow) {
                breathe.set(true, Animation::easeInOut(1.4).repeatForever(true));
            } else {
                // A plain set replaces the endless animation; without it the scale would go on
                // swinging.
                breathe.set(false);
            }
        };
        // onAppear covers a view first shown while recording, which onChange would not report, and
        // onChange covers later flips.
        return Circle().frame(100, 100).scaleEffect(*breathe ? 1.06 : 1).onAppear(rule).onChange(recordingNow, rule);
    }
};

TEST_F(AnimationTest, RepeatingAnimationRunsUntilAPlainChange) {
    bool recording = true;
    show([&] { return View(Rings{&recording}); });
    // One way takes 1.4 s and the curve is symmetric, so at 0.7 s the scale is 1 + 0.06 * 0.5 =
    // 1.03. It peaks at 1.4 s, is back to 1 at 2.8 s, and 3.5 s shows the second round.
    const struct {
        double at;
        double scale;
    } expected[] = {{0, 1}, {0.7, 1.03}, {1.4, 1.06}, {2.1, 1.03}, {2.8, 1}, {3.5, 1.03}};
    double now = 0;
    for (const auto& [at, scale] : expected) {
        // The clock moves by differences, while the table holds absolute times.
        clock.advance(at - now);
        now = at;
        const auto* group = firstTransform(tree->draw());
        // No transform group means scale 1, as at the two ends of the swing.
        const double shown = group ? group->transform.a : 1;
        EXPECT_NEAR(shown, scale, 1e-9) << "at " << at;
    }
    EXPECT_TRUE(tree->isAnimating());
    recording = false;
    tree->setNeedsBuild();
    EXPECT_EQ(firstTransform(tree->draw()), nullptr);
    EXPECT_FALSE(tree->isAnimating());
}

TEST_F(AnimationTest, ColoursTravelBetweenTheirValues) {
    bool on = false;
    show([&] {
        return Capsule()
            .fill(on ? Color::rgb(0, 1, 0) : Color::rgb(1, 0, 0))
            .frame(38, 22)
            .animation(Animation::linear(0.2), on);
    });
    tree->draw();
    on = true;
    tree->setNeedsBuild();
    tree->draw();
    // Halfway from red to green each of the two channels stands at 0.5.
    clock.advance(0.1);
    const auto& fill = std::get<draw::Fill>(tree->draw().commands.front());
    EXPECT_NEAR(fill.paint.color.red, 0.5, 1e-9);
    EXPECT_NEAR(fill.paint.color.green, 0.5, 1e-9);
}

TEST_F(AnimationTest, AViewWithATransitionFadesInAndOut) {
    std::optional<std::string> notice;
    show([&] {
        // The clear rectangle stays throughout, so the text alone comes and goes.
        return ZStack({Rectangle().fill(Color::clear()).frame(200, 100),
                       notice ? Text(*notice).transition(Transition::opacity) : View()})
            .animation(Animation::easeOut(0.2), notice);
    });
    tree->draw();
    notice = "Скопійовано";
    tree->setNeedsBuild();
    // At opacity 0 the view is left out of the list altogether, so neither this frame nor the
    // fully opaque one has a group.
    EXPECT_TRUE(groupOpacities(tree->draw()).empty()) << "fully transparent at first";
    clock.advance(0.1);
    ASSERT_EQ(groupOpacities(tree->draw()).size(), 1u);
    EXPECT_NEAR(groupOpacities(tree->draw())[0], Animation::easeOut(0.2).ease(0.5), 1e-9);
    clock.advance(0.1);
    EXPECT_TRUE(groupOpacities(tree->draw()).empty());
    notice.reset();
    tree->setNeedsBuild();
    // The notice is gone from the content now, but the tree keeps the leaving view with its old
    // text until the fade is over.
    tree->draw();
    clock.advance(0.1);
    const auto& list = tree->draw();
    ASSERT_EQ(groupOpacities(list).size(), 1u);
    // The way out follows the same curve from 1 down, so halfway it shows what the way in had left
    // to go.
    EXPECT_NEAR(groupOpacities(list)[0], 1 - Animation::easeOut(0.2).ease(0.5), 1e-9);
    EXPECT_TRUE(std::any_of(list.commands.begin(), list.commands.end(), [](const DrawCommand& c) {
        const auto* text = std::get_if<draw::Text>(&c);
        return text && text->text == "Скопійовано";
    }));
    clock.advance(0.1);
    tree->draw();
    EXPECT_FALSE(tree->isAnimating());
}

}  // namespace
}  // namespace tovira::kit::testing
