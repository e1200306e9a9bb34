// Two small views of the today page, written with the kit as a view of
// the page would be: the readiness chip and the big record button.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

namespace palette {
// Color::dynamic takes the light colour first and the dark one second. The accent and the ink on
// it are plain colours, so they look the same in both schemes.
const Color ink = Color::dynamic(Color::hex(0x17171A), Color::hex(0xF5F4EF));
const Color inkSecondary = Color::dynamic(Color::hex(0x5E5E63), Color::hex(0xA8A8AE));
const Color fillSubtle = Color::dynamic(Color::hex(0xF2F0EA), Color::hex(0x323238));
const Color accent = Color::hex(0xFFC83D);
const Color onAccent = Color::hex(0x17171A);
const Color recordGlow = Color::dynamic(Color::hex(0xCC9614, 0.35), Color::hex(0xFFC83D, 0.55));
const Color warningOrange = Color::dynamic(Color::hex(0xA6400F), Color::hex(0xFF9B6B));
}  // namespace palette

// With an action the chip is a button, without one it is a plain label that ignores presses. Its
// width follows the text, since only the height is fixed.
struct ReadinessChip {
    Color dot;
    std::string text;
    std::optional<std::string> help;
    std::optional<std::function<void()>> action;

    View body() const {
        // The order of the modifiers matters. The padding and the height of 28 come before the
        // background, so the capsule covers the padded area and not just the text. The content
        // shape then limits clicks to that capsule, leaving out the corners of the frame.
        View label = HStack({.spacing = 6}, {Circle().fill(dot).frame(7, 7), Text(text).lineLimit(1)})
                         .font(Font::system(12, Font::semibold))
                         .foreground(palette::ink)
                         .padding(Edges::horizontal, 12)
                         .frame({.height = 28})
                         .background(Capsule().fill(palette::fillSubtle))
                         .contentShape(Capsule());
        View chip = action ? Button(label, *action).buttonStyle(PlainButtonStyle()) : label;
        return chip.help(help.value_or(""));
    }
};

// In the dark scheme the glow spreads evenly around the content, in the light one it is tighter
// and drops below it like a shadow. The big button passes false for `small`, which gives radius 22
// and no offset in dark, radius 10 and offset 8 in light.
View recordGlow(View content, bool small, ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    const double radius = dark ? (small ? 13.2 : 22) : (small ? 6 : 10);
    const double y = dark ? 0 : (small ? 4 : 8);
    // The colour needs its namespace here, because inside this function the bare name means the
    // function itself.
    return content.shadow(palette::recordGlow, radius, 0, y);
}

struct PressFadeStyle final : ButtonStyle {
    View makeBody(const ButtonConfiguration& c) const override { return c.label.opacity(c.isPressed ? 0.85 : 1); }
};

enum class Recording { idle, starting, recording };

struct BigRecordButton {
    Recording recording;
    std::function<void()> action;

    // The rings swell through the kept state `breathe`, which the callbacks at the end set.
    // Everything else follows directly from `recording` on each build.
    View body(ViewContext& context) const {
        const bool reduceMotion = context.environment().reduceMotion;
        const State<bool> breathe = context.state("breathe", false);
        const bool isRecording = recording == Recording::recording;
        // Testing `isRecording` as well brings the rings back to rest in the very build where
        // recording ends, even if `breathe` is still true at that point.
        const bool swelling = isRecording && *breathe;
        // The two branches have different types, so each is wrapped in a View to give the
        // conditional a common one.
        View mark = isRecording ? View(RoundedRectangle(7).fill(palette::onAccent).frame(38, 38))
                                : View(Image("mic").font(Font::system(46)).foreground(palette::onAccent));
        // The rings of 184 and 156 points are larger than the final frame of 132, so they spill
        // over it without taking space in the layout. The circular content shape likewise keeps
        // clicks to the inner disc.
        View label = ZStack({Circle().fill(palette::accent.opacity(0.1)).frame(184, 184).scaleEffect(swelling ? 1.06 : 1),
                             Circle().fill(palette::accent.opacity(0.22)).frame(156, 156).scaleEffect(swelling ? 1.04 : 1),
                             recordGlow(Circle().fill(palette::accent).frame(132, 132), false,
                                        context.environment().colorScheme),
                             mark})
                         .frame(132, 132)
                         .contentShape(Circle());
        // The values are captured by copy because the callback runs after this body has returned.
        // Appearing needs it as well as a change of `isRecording`, since a button first shown
        // during a recording sees no change.
        auto breathing = [breathe, isRecording, reduceMotion] {
            if (isRecording && !reduceMotion) {
                breathe.set(true, Animation::easeInOut(1.4).repeatForever(true));
            } else {
                breathe.set(false);
            }
        };
        // While starting, the button is disabled and faded but keeps the microphone and the idle
        // texts, because `isRecording` is still false.
        const bool starting = recording == Recording::starting;
        return Button(label, action)
            .buttonStyle(PressFadeStyle())
            .disabled(starting)
            .opacity(starting ? 0.6 : 1)
            .accessibilityLabel(isRecording ? "Зупинити запис" : "Записати зустріч")
            .help(isRecording ? "Зупинити запис (⌘R)" : "Записати зустріч (⌘R)")
            .onAppear(breathing)
            .onChange(isRecording, breathing);
    }
};

// The callbacks of the views under test append here, so a test can check both that an action ran
// and how many times.
class TodayHeroViewsTest : public KitTest {
protected:
    std::vector<std::string> actions;
};

TEST_F(TodayHeroViewsTest, ChipWithAnActionIsAButton) {
    show([this] {
        return View(ReadinessChip{palette::inkSecondary, "Звук програм не дозволено", "Дозволити зараз",
                                  [this] { actions.push_back("ask(otherApps)"); }});
    });
    auto chip = find(Query::label("Звук програм не дозволено"));
    EXPECT_EQ(chip.kind(), "button");
    EXPECT_EQ(chip.help(), "Дозволити зараз");
    // A 7-point dot, 6 of spacing, the text at 6 per character, 12 on each side.
    const Rect frame = chip.frame();
    // The sum is 187 points. The text counts as 25 characters, spaces included, although its
    // Cyrillic letters take two bytes each in UTF-8.
    EXPECT_EQ(frame.size, (Size{12 + 7 + 6 + 25 * 6 + 12, 28}));
    EXPECT_EQ(tree->tooltip({frame.midX(), frame.midY()}), "Дозволити зараз");
    // The capsule's ends have radius 14. This point is 13 points from the end's centre on both
    // axes, about 18.4 away, so it is inside the frame but misses the shape.
    tree->click({frame.minX() + 1, frame.minY() + 1});
    EXPECT_TRUE(actions.empty()) << "outside the capsule";
    tree->click({frame.midX(), frame.midY()});
    EXPECT_EQ(actions, std::vector<std::string>{"ask(otherApps)"});
}

TEST_F(TodayHeroViewsTest, ChipWithoutAnActionIsALabelWithoutTooltip) {
    show([] { return View(ReadinessChip{palette::warningOrange, "Немає мікрофона", std::nullopt, std::nullopt}); });
    auto text = find(Query::text("Немає мікрофона"));
    EXPECT_FALSE(text.press());
    EXPECT_EQ(tree->tooltip({text.frame().midX(), text.frame().midY()}), std::nullopt);
    const auto& list = tree->draw();
    // The capsule behind the label is drawn first, which makes the dot the second command. Adding
    // anything drawn before the dot shifts this index.
    const auto* dot = std::get_if<draw::Fill>(&list.commands[1]);
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->paint.color, palette::warningOrange.resolved(ColorScheme::light));
    EXPECT_EQ(dot->path.bounds().size, (Size{7, 7}));
}

// One state of the button with what it must show. `label` also serves to find the button, so a
// wrong accessibility label fails the search itself.
struct ButtonCase {
    const char* name;
    Recording recording;
    const char* label;
    const char* tooltip;
    bool enabled;
    double opacity;
    bool showsMic;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const ButtonCase& value, std::ostream* out) { *out << value.name; }

// Joins the kit fixture and its action log with gtest's parameter, so GetParam and show work in
// one test body.
class BigRecordButtonTest : public TodayHeroViewsTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(BigRecordButtonTest, ShowsItsState) {
    const ButtonCase& c = GetParam();
    show([&] { return View(BigRecordButton{c.recording, [this] { actions.push_back("record"); }}); });
    auto button = find(Query::label(c.label));
    EXPECT_EQ(button.help(), c.tooltip);
    EXPECT_EQ(button.isEnabled(), c.enabled);
    EXPECT_DOUBLE_EQ(button.opacity(), c.opacity);
    EXPECT_EQ(button.frame().size, (Size{132, 132}));
    // A press reports whether it was accepted, and the log must agree: one entry for an enabled
    // button, none for the disabled one.
    EXPECT_EQ(button.press(), c.enabled);
    EXPECT_EQ(actions.size(), c.enabled ? 1u : 0u);
    const auto& list = tree->draw();
    const bool mic = std::any_of(list.commands.begin(), list.commands.end(), [](const DrawCommand& command) {
        const auto* image = std::get_if<draw::Image>(&command);
        return image && image->name == "mic";
    });
    // The image disappears only while recording, when a rounded square takes its place.
    EXPECT_EQ(mic, c.showsMic);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    States, BigRecordButtonTest,
    ::testing::Values(
        ButtonCase{"idle", Recording::idle, "Записати зустріч", "Записати зустріч (⌘R)", true, 1, true},
        ButtonCase{"starting", Recording::starting, "Записати зустріч", "Записати зустріч (⌘R)", false, 0.6, true},
        ButtonCase{"recording", Recording::recording, "Зупинити запис", "Зупинити запис (⌘R)", true, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Returns the horizontal scale of each transformed group in drawing order. Identity transforms are
// skipped, so rings at rest give an empty list.
std::vector<double> scales(const DrawingList& list) {
    std::vector<double> out;
    for (const auto& command : list.commands) {
        if (const auto* group = std::get_if<draw::GroupBegin>(&command); group && !group->transform.isIdentity()) {
            out.push_back(group->transform.a);
        }
    }
    return out;
}

// The builder captures `recording` by reference, so a later build sees the new value.
TEST_F(TodayHeroViewsTest, RingsBreatheWhileRecordingUnlessMotionIsReduced) {
    Recording recording = Recording::recording;
    show([&] { return View(BigRecordButton{recording, [] {}}); });
    // One leg of the breathing lasts 1.4 seconds, so at this moment both rings are at their full
    // size: 1.06 for the outer, 1.04 for the inner.
    clock.advance(1.4);
    EXPECT_EQ(scales(tree->draw()), (std::vector<double>{1.06, 1.04}));
    recording = Recording::idle;
    // The tree cannot notice a change to a plain local variable, so the test has to ask for a
    // rebuild.
    tree->setNeedsBuild();
    EXPECT_TRUE(scales(tree->draw()).empty());

    EnvironmentValues still;
    still.reduceMotion = true;
    recording = Recording::recording;
    // The same wait that gave full size above must leave the rings at rest here, with no animation
    // running.
    show([&] { return View(BigRecordButton{recording, [] {}}); }, {400, 300}, still);
    clock.advance(1.4);
    EXPECT_TRUE(scales(tree->draw()).empty());
    EXPECT_FALSE(tree->isAnimating());
}

}  // namespace
}  // namespace tovira::kit::testing
