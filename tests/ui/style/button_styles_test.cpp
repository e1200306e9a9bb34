// The four shared button styles, each drawn as a real button in its states
// and in both colour schemes.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ui/kit/kit_fixture.h"
#include "ui/style/capsule_button_style.h"
#include "ui/style/card_button_style.h"
#include "ui/style/palette.h"
#include "ui/style/primary_button_style.h"
#include "ui/style/record_button_style.h"

namespace tovira {
namespace {

using namespace kit;

// Eight characters: 6.5 wide each at 13 points under the fixed-width measurer.
const std::string label = "Записати";
// Both record looks use it at 0.35 opacity and differ only in its radius, 4 for the small button
// and 10 for the large.
const Color recordShadow = Color::rgb(0.84, 0.63, 0.08);

// What a button is expected to draw. Colours are pointers to palette entries rather than resolved
// values, so one Look serves both schemes; the test resolves them in the scheme it runs in.
struct Look {
    Size size;
    Font font;
    const Color* text;
    const Color* fill;
    // Applied to the fill colour alone, unlike `opacity` below, which covers the button with its
    // label.
    double fillOpacity;
    // Of the fill and the border; a capsule's is half its height.
    double cornerRadius;
    // Null means that no stroke may be drawn at all; borderOpacity is then not read.
    const Color* border;
    double borderOpacity;
    // Empty means that no group may carry a shadow.
    std::optional<Shadow> shadow;
    // The product of the opacities of the groups that have no shadow.
    double opacity;
};

// One style in one state. The test reaches the state as a user would: `pressed` through a pointer
// held down on the button, `enabled` through disabled() on the view.
struct StyleCase {
    const char* name;
    std::shared_ptr<const ButtonStyle> style;
    bool pressed;
    bool enabled;
    Look look;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures; without it
// the case would appear as a dump of its bytes.
void PrintTo(const StyleCase& c, std::ostream* out) { *out << c.name; }

// The label is 8 × 6.5 = 52 wide, and 13 of padding on each side makes 78. The radius 15 is half
// the height of 30.
const Look record = {{52 + 2 * 13, 30}, Font::system(13, Font::bold), &Palette::onAccent, &Palette::accent, 1,
                     15, nullptr, 0, Shadow{recordShadow.opacity(0.35), 4, 0, 2}, 1};
// At 16 points a character is 8 wide, so the label takes 64 and the button 64 + 44 = 108. The
// radius is again half the height, 24 of 48.
const Look largeRecord = {{64 + 2 * 22, 48}, Font::system(16, Font::bold), &Palette::onAccent, &Palette::accent, 1,
                          24, nullptr, 0, Shadow{recordShadow.opacity(0.35), 10, 0, 2}, 1};
// 52 + 32 = 84 wide. It has neither border nor shadow, so the test also checks that none is drawn.
const Look primary = {{52 + 2 * 16, 34}, Font::system(13, Font::semibold), &Palette::inkInverse, &Palette::ink, 1,
                      17, nullptr, 0, std::nullopt, 1};
// 52 + 26 = 78 wide, with the radius at half of 40. The border is the control colour at full
// strength.
const Look capsule = {{52 + 2 * 13, 40}, Font::system(13, Font::medium), &Palette::ink, &Palette::card, 1,
                      20, &Palette::control, 1, std::nullopt, 1};
// 52 + 28 = 80 wide. The corner is a fixed 10 here, not half the height, which would be 17.
const Look card = {{52 + 2 * 14, 34}, Font::system(13, Font::semibold), &Palette::ink, &Palette::card, 1,
                   10, &Palette::hairline, 0.66, std::nullopt, 1};
// At 14 points a character is 7 wide: 56 + 36 = 92. The corner grows to 12, still well below half
// of 44.
const Look largeCard = {{56 + 2 * 18, 44}, Font::system(14, Font::semibold), &Palette::ink, &Palette::card, 1,
                        12, &Palette::hairline, 0.66, std::nullopt, 1};

// Takes the look by value, so a change made for one state leaves the shared constant above as it
// was.
Look with(Look look, auto change) {
    change(look);
    return look;
}

// Each state starts from the look at rest and changes only what that state may change, so a style
// that alters anything else fails. One style object can serve several cases because pressed and
// enabled come from the button, not from the style.
std::vector<StyleCase> cases() {
    auto recordStyle = std::make_shared<RecordButtonStyle>(false);
    auto cardStyle = std::make_shared<CardButtonStyle>(std::nullopt, false);
    return {
        {"record", recordStyle, false, true, record},
        {"recordPressed", recordStyle, true, true, with(record, [](Look& l) { l.opacity = 0.85; })},
        {"recordDisabled", recordStyle, false, false, with(record, [](Look& l) {
             // Only the fill fades and the shadow goes. The overall opacity stays 1, so the label
             // must keep its full colour, unlike on a disabled card, which fades as a whole.
             l.fillOpacity = 0.5;
             l.shadow.reset();
         })},
        {"recordLarge", std::make_shared<RecordButtonStyle>(true), false, true, largeRecord},
        {"primary", std::make_shared<PrimaryButtonStyle>(34), false, true, primary},
        {"primaryPressed", std::make_shared<PrimaryButtonStyle>(34), true, true,
         with(primary, [](Look& l) { l.opacity = 0.85; })},
        {"capsule", std::make_shared<CapsuleButtonStyle>(40), false, true, capsule},
        {"capsulePressed", std::make_shared<CapsuleButtonStyle>(40), true, true,
         with(capsule, [](Look& l) { l.opacity = 0.75; })},
        {"card", cardStyle, false, true, card},
        {"cardPressed", cardStyle, true, true, with(card, [](Look& l) { l.opacity = 0.75; })},
        {"cardDisabled", cardStyle, false, false, with(card, [](Look& l) { l.opacity = 0.5; })},
        {"cardLarge", std::make_shared<CardButtonStyle>(std::nullopt, true), false, true, largeCard},
        {"cardWide", std::make_shared<CardButtonStyle>(200, false), false, true,
         with(card, [](Look& l) { l.size.width = 200; })},
        // With a width there is no padding: a label as wide as the card
        // reaches its border.
        {"cardAsWideAsItsLabel", std::make_shared<CardButtonStyle>(56, true), false, true,
         with(largeCard, [](Look& l) { l.size.width = 56; })},
    };
}

// Hands the style over through the environment, so the button under test picks it up itself. The
// label is the same for all styles, which is what the widths in the looks are worked out from. The
// style is captured by value, so the closure shares its ownership.
View button(const std::shared_ptr<const ButtonStyle>& style, std::function<void()> action = [] {}) {
    return Button(Text(label), std::move(action)).environment([style](EnvironmentValues& values) {
        values.buttonStyle = style;
    });
}

class ButtonStyleTest : public kit::testing::KitTest,
                        public ::testing::WithParamInterface<std::tuple<StyleCase, ColorScheme>> {};

// Draws the button once and sorts the commands by kind. For fills, strokes and texts it keeps the
// index in the list instead of the command, because the order of the list is the painting order
// and is checked too.
TEST_P(ButtonStyleTest, DrawsItsLook) {
    const auto& [c, scheme] = GetParam();
    const Look& look = c.look;
    EnvironmentValues environment;
    environment.colorScheme = scheme;
    show([&] { return button(c.style).disabled(!c.enabled); }, {400, 300}, environment);
    // Read once, before the press; the positions checked below are measured against it.
    const Rect frame = find(Query::kind("button")).frame();
    EXPECT_EQ(frame.size, look.size);
    // The pointer goes down and is not released, so the drawing below catches the button while it
    // is pressed.
    if (c.pressed) tree->pointerDown({frame.midX(), frame.midY()});

    const auto& list = tree->draw();
    std::vector<double> opacities;
    std::vector<ResolvedShadow> shadows;
    std::vector<std::size_t> fills, strokes, texts;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DrawCommand& command = list.commands[i];
        if (const auto* group = std::get_if<draw::GroupBegin>(&command)) {
            // A group with a shadow is counted as a shadow only; its own opacity does not enter
            // the product at the end.
            if (group->shadow) {
                shadows.push_back(*group->shadow);
            } else {
                opacities.push_back(group->opacity);
            }
        }
        if (std::holds_alternative<draw::Fill>(command)) fills.push_back(i);
        if (std::holds_alternative<draw::Stroke>(command)) strokes.push_back(i);
        if (std::holds_alternative<draw::Text>(command)) texts.push_back(i);
    }

    // ASSERT rather than EXPECT: with no text in the list, texts[0] below would read past the end
    // of an empty vector. The same holds for fills, strokes and shadows.
    ASSERT_EQ(texts.size(), 1u);
    const auto& text = std::get<draw::Text>(list.commands[texts[0]]);
    EXPECT_EQ(text.font, look.font);
    EXPECT_EQ(text.color, look.text->resolved(scheme));
    // Half the point size for each of the 8 characters: 8 × 0.5 × 13 = 52, the number the looks
    // use.
    const double textWidth = 8 * 0.5 * look.font.size();
    // The space left over is split evenly: (78 − 52) / 2 = 13 for the record button, (200 − 52) /
    // 2 = 74 for the wide card, and 0 for the card as wide as its label.
    EXPECT_DOUBLE_EQ(text.origin.x - frame.minX(), (look.size.width - textWidth) / 2) << "centred";

    ASSERT_EQ(fills.size(), 1u);
    const auto& fill = std::get<draw::Fill>(list.commands[fills[0]]);
    // The shape has to reach the list as one rounded rectangle, so its first element holds the
    // rectangle, the radius and the corner style together.
    const Path::Element& shape = fill.path.elements().front();
    EXPECT_EQ(shape.kind, Path::Element::Kind::roundedRect);
    EXPECT_EQ(shape.rect, frame);
    EXPECT_EQ(shape.radiusX, look.cornerRadius);
    EXPECT_EQ(shape.style, CornerStyle::continuous);
    EXPECT_EQ(fill.paint.color, look.fill->opacity(look.fillOpacity).resolved(scheme));
    EXPECT_LT(fills[0], texts[0]) << "behind the label";

    if (look.border) {
        ASSERT_EQ(strokes.size(), 1u);
        const auto& border = std::get<draw::Stroke>(list.commands[strokes[0]]);
        EXPECT_EQ(border.style.lineWidth, 1);
        // A stroke is centred on its path. With a width of 1 the path lies 0.5 inside the frame,
        // so the outer edge of the line meets the edge of the fill.
        EXPECT_EQ(border.path.elements().front().rect, frame.insetBy(0.5, 0.5)) << "inside the shape";
        // Moving the path in by 0.5 takes the same off the radius, which keeps the two curves
        // concentric: 9.5 for the card, 19.5 for the capsule.
        EXPECT_EQ(border.path.elements().front().radiusX, look.cornerRadius - 0.5);
        EXPECT_EQ(border.paint.color, look.border->opacity(look.borderOpacity).resolved(scheme));
        EXPECT_GT(strokes[0], fills[0]) << "over the fill";
    } else {
        EXPECT_TRUE(strokes.empty());
    }

    if (look.shadow) {
        ASSERT_EQ(shadows.size(), 1u);
        EXPECT_EQ(shadows[0].color, look.shadow->color.resolved(scheme));
        EXPECT_EQ(shadows[0].radius, look.shadow->radius);
        EXPECT_EQ(shadows[0].x, look.shadow->x);
        EXPECT_EQ(shadows[0].y, look.shadow->y);
    } else {
        EXPECT_TRUE(shadows.empty());
    }

    // Multiplied together, so it does not matter how many groups a style spreads its opacity over;
    // with no group at all the result is 1.
    double opacity = 1;
    for (double o : opacities) opacity *= o;
    EXPECT_DOUBLE_EQ(opacity, look.opacity);
}

// Combine pairs the 14 cases with the two schemes, which makes 28 tests.
INSTANTIATE_TEST_SUITE_P(States, ButtonStyleTest,
                         ::testing::Combine(::testing::ValuesIn(cases()),
                                            ::testing::Values(ColorScheme::light, ColorScheme::dark)),
                         [](const auto& info) {
                             // Gives names such as recordPressedDark. GoogleTest wants them unique
                             // and made of letters, digits and underscores, so case names must
                             // keep to that.
                             const bool dark = std::get<1>(info.param) == ColorScheme::dark;
                             return std::string(std::get<0>(info.param).name) + (dark ? "Dark" : "Light");
                         });

struct AreaCase {
    const char* name;
    std::shared_ptr<const ButtonStyle> style;
};

void PrintTo(const AreaCase& c, std::ostream* out) { *out << c.name; }

class ButtonStyleAreaTest : public kit::testing::KitTest, public ::testing::WithParamInterface<AreaCase> {};

// A click anywhere in the shape counts, also beside the label; outside the
// rounded corner it does not.
TEST_P(ButtonStyleAreaTest, TheWholeShapeTakesClicks) {
    int clicks = 0;
    // The action counts into a local by reference, so clicks must be made before this body
    // returns.
    show([&] { return button(GetParam().style, [&] { ++clicks; }); });
    const Rect frame = find(Query::kind("button")).frame();
    // One point in from both edges is outside even the smallest corner here, the card's 12: the
    // distance to the corner's centre is 11 × √2 ≈ 15.6.
    tree->click({frame.minX() + 1, frame.minY() + 1});
    EXPECT_EQ(clicks, 0);
    // At mid-height the shape reaches its full width, so 2 points in is inside it, yet still left
    // of the label, which starts 13 or more points in.
    tree->click({frame.minX() + 2, frame.midY()});
    EXPECT_EQ(clicks, 1);
}

// The radii are 24, 17, 15 and 12, so both capsule ends and a plain rounded corner are tried.
INSTANTIATE_TEST_SUITE_P(Styles, ButtonStyleAreaTest,
                         ::testing::Values(AreaCase{"record", std::make_shared<RecordButtonStyle>(true)},
                                           AreaCase{"primary", std::make_shared<PrimaryButtonStyle>(34)},
                                           AreaCase{"capsule", std::make_shared<CapsuleButtonStyle>(30)},
                                           AreaCase{"card", std::make_shared<CardButtonStyle>(200, true)}),
                         [](const auto& info) { return std::string(info.param.name); });

class CardButtonStyleTest : public kit::testing::KitTest {};

// Calls makeBody directly with pressed set and enabled cleared, a pair the cases above do not
// have. The pressed opacity of 0.75 must win over the disabled 0.5.
TEST_F(CardButtonStyleTest, APressShowsOnADisabledCard) {
    const CardButtonStyle style(std::nullopt, false);
    const EnvironmentValues environment;
    show([&] { return style.makeBody({Text(label), true, false, environment}); });
    const auto& list = tree->draw();
    ASSERT_FALSE(list.commands.empty());
    // std::get throws if the first command is not a group, which also fails the test.
    EXPECT_EQ(std::get<draw::GroupBegin>(list.commands[0]).opacity, 0.75);
}

}  // namespace
}  // namespace tovira
