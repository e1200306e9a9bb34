/*
 * Checks the commands that views turn into when drawn: shapes, text runs, symbols, groups, clips
 * and canvas paths. Each test places its content at the window's top left, draws once per scene
 * and reads positions and styles back from the list. Expected coordinates can therefore be worked
 * out from the view's own sizes. Commands are picked out by type where only their content matters,
 * and by index where their nesting is tested.
 */
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

class DrawingListTest : public KitTest {
protected:
    // The outer frame fills the 400 by 300 window and pins the content to its corner; otherwise
    // the coordinates would depend on the window's size. Tests take what they need from the
    // returned list before they draw again.
    const DrawingList& drawAtOrigin(View content, EnvironmentValues environment = {}) {
        // Holds its own copy of the view, since the tree may call the builder again after this
        // function has returned.
        show([content] {
            return content.frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        },
             {400, 300}, environment);
        return tree->draw();
    }

    // Copies the commands of one type in drawing order, so an index counts within that type and
    // not within the whole list.
    template <class Command>
    static std::vector<Command> all(const DrawingList& list) {
        std::vector<Command> out;
        for (const auto& c : list.commands) {
            if (const auto* command = std::get_if<Command>(&c)) out.push_back(*command);
        }
        return out;
    }
};

const Rgba red{1, 0, 0, 1};

TEST_F(DrawingListTest, ShapesAreFilledAndStrokedInPlace) {
    StrokeStyle dashed;
    dashed.lineWidth = 3;
    dashed.lineCap = LineCap::round;
    dashed.dash = {4, 2};
    const auto& list = drawAtOrigin(VStack(
        {.spacing = 0},
        {RoundedRectangle(7).fill(Color::rgb(1, 0, 0)).frame(38, 38),
         Capsule().strokeBorder(Color::rgb(1, 0, 0), 2).frame(40, 20), Circle().stroke(Color::black(), dashed).frame(10, 10)}));
    const auto fills = all<draw::Fill>(list);
    ASSERT_EQ(fills.size(), 1u);
    const auto& square = fills[0].path.elements().front();
    EXPECT_EQ(square.kind, Path::Element::Kind::roundedRect);
    // The stack is as wide as its widest child, 40, and centres the 38 wide square: (40 - 38) / 2
    // = 1.
    EXPECT_EQ(square.rect, (Rect{{1, 0}, {38, 38}}));
    EXPECT_EQ(square.radiusX, 7);
    EXPECT_EQ(square.style, CornerStyle::continuous);
    EXPECT_EQ(fills[0].paint.color, red);

    const auto strokes = all<draw::Stroke>(list);
    ASSERT_EQ(strokes.size(), 2u);
    // Drawn inside the edge: the outline runs 1 in from the capsule's edge.
    EXPECT_EQ(strokes[0].path.elements().front().rect, (Rect{{1, 39}, {38, 18}}));
    // A capsule's radius is half the height of the outline, 18 / 2 = 9, and not half of the view's
    // 20.
    EXPECT_EQ(strokes[0].path.elements().front().radiusX, 9);
    // The whole style must arrive unchanged: width, round caps and dashes.
    EXPECT_EQ(strokes[1].style, dashed);
    EXPECT_EQ(strokes[1].path.elements().front().kind, Path::Element::Kind::ellipse);
}

TEST_F(DrawingListTest, TextIsALineOfRunsOnItsBaseline) {
    // The parts are joined into one text first, so font, tracking and foreground apply to all
    // three, while bold, colour and strikethrough stay with the part that set them.
    const auto& list = drawAtOrigin(
        (Text("Йде ") + Text("запис").bold().colored(Color::rgb(1, 0, 0)) + Text("Прострочено").strikethrough())
            .font(Font::system(10))
            .tracking(-0.5)
            .monospacedDigit()
            .foreground(Color::black())
            .padding(EdgeInsets{4, 6, 0, 0}));
    const auto texts = all<draw::Text>(list);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "Йде ");
    // The origin lies on the baseline: 4 of padding and 8 down to the baseline at this font size.
    EXPECT_EQ(texts[0].origin, (Point{6, 12}));
    EXPECT_EQ(texts[0].tracking, -0.5);
    EXPECT_TRUE(texts[0].monospacedDigits);
    EXPECT_EQ(texts[0].color, (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(texts[1].font.weight(), Font::bold);
    // A colour set on the part wins over the foreground set for the whole text.
    EXPECT_EQ(texts[1].color, red);
    // Each of the four characters of the first run, the space included, advances 5 less 0.5 of
    // tracking, so the second run starts at 6 + 18 = 24.
    EXPECT_EQ(texts[1].origin.x, 6 + 4 * 4.5);
    EXPECT_TRUE(texts[2].strikethrough);
    EXPECT_FALSE(texts[1].strikethrough);
}

TEST_F(DrawingListTest, CentredLinesOfAWrappedText) {
    const auto& list = drawAtOrigin(Text("aa bbbb")
                                        .font(Font::system(10))
                                        .multilineTextAlignment(TextAlignment::center)
                                        .frame({.width = 20, .alignment = Alignment::leading()}));
    const auto texts = all<draw::Text>(list);
    ASSERT_EQ(texts.size(), 2u);
    // "aa" is 10 wide and is centred in 20, so it starts at 5. The space at the break does not
    // count, or the line would start further left. "bbbb" fills the width and starts at 0, one
    // line height of 10 lower.
    EXPECT_EQ(texts[0].origin, (Point{5, 8}));
    EXPECT_EQ(texts[1].origin, (Point{0, 18}));
}

TEST_F(DrawingListTest, SymbolsTakeTheForegroundColours) {
    const auto& list = drawAtOrigin(Image("arrow.down.circle.fill")
                                        .font(Font::system(20))
                                        .foreground(Color::rgb(1, 0, 0), Color::black()));
    const auto images = all<draw::Image>(list);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, "arrow.down.circle.fill");
    EXPECT_EQ(images[0].rect, (Rect{{0, 0}, {20, 20}}));
    // The first foreground colour paints the symbol and the second goes along as its secondary
    // colour.
    EXPECT_EQ(images[0].color, red);
    EXPECT_EQ(images[0].secondary, (Rgba{0, 0, 0, 1}));
}

TEST_F(DrawingListTest, EffectsNestAsGroupsAndClips) {
    const auto& list = drawAtOrigin(Rectangle()
                                        .fill(Color::white())
                                        .frame(100, 50)
                                        .clipShape(Shape::roundedRectangle(22))
                                        .shadow(Color::gray(0.09).opacity(0.06), 1, 0, 1)
                                        .shadow(Color::rgb(0.23, 0.18, 0.04).opacity(0.06), 15, 0, 12)
                                        .opacity(0.5));
    // Three groups and a clip enclose a single fill, and each has its end: 4 + 1 + 4 = 9. The
    // modifier applied last lies outermost, so the fade comes first, then the wide shadow, then
    // the close one, and the clip sits right around the fill.
    ASSERT_EQ(list.commands.size(), 9u);
    const auto& fade = std::get<draw::GroupBegin>(list.commands[0]);
    EXPECT_EQ(fade.opacity, 0.5);
    const auto& far = std::get<draw::GroupBegin>(list.commands[1]);
    // The test goes on to read through the optional, so a missing shadow has to end it here.
    ASSERT_TRUE(far.shadow);
    EXPECT_EQ(far.shadow->radius, 15);
    EXPECT_EQ(far.shadow->y, 12);
    EXPECT_NEAR(far.shadow->color.alpha, 0.06, 1e-12);
    const auto& near = std::get<draw::GroupBegin>(list.commands[2]);
    EXPECT_EQ(near.shadow->radius, 1);
    const auto& clip = std::get<draw::ClipBegin>(list.commands[3]);
    EXPECT_EQ(clip.path.elements().front().radiusX, 22);
    EXPECT_TRUE(std::holds_alternative<draw::Fill>(list.commands[4]));
    EXPECT_TRUE(std::holds_alternative<draw::ClipEnd>(list.commands[5]));
}

TEST_F(DrawingListTest, DynamicColoursFollowTheColourScheme) {
    const Color paper = Color::dynamic(Color::hex(0xF7F6F2), Color::hex(0x17171A));
    const View swatch = Rectangle().fill(paper).frame(10, 10);
    // Without an environment of its own the scene is drawn in the light scheme and takes the first
    // colour of the pair.
    EXPECT_EQ(all<draw::Fill>(drawAtOrigin(swatch))[0].paint.color, Color::hex(0xF7F6F2).resolved(ColorScheme::light));
    EnvironmentValues dark;
    dark.colorScheme = ColorScheme::dark;
    // The environment decides which shade is used. The expected value is a single fixed colour, so
    // the scheme passed to resolved() does not choose between shades.
    EXPECT_EQ(all<draw::Fill>(drawAtOrigin(swatch, dark))[0].paint.color, Color::hex(0x17171A).resolved(ColorScheme::light));
    // Here the window stays light and the modifier on the view alone switches it to dark.
    EXPECT_EQ(all<draw::Fill>(drawAtOrigin(swatch.colorScheme(ColorScheme::dark)))[0].paint.color,
              Color::hex(0x17171A).resolved(ColorScheme::light));
}

TEST_F(DrawingListTest, CanvasDrawsInItsOwnScaledCoordinates) {
    const auto& list = drawAtOrigin(Canvas([](GraphicsContext& g, Size size) {
                                        // 32 / 64 gives a scale of 0.5 for everything drawn after
                                        // it.
                                        g.scaleBy(size.width / 64, size.width / 64);
                                        // Applies to the calls that follow until it is set again,
                                        // so the stroke needs the reset to 1.
                                        g.setOpacity(0.35);
                                        g.fill(Path::roundedRect({{22, 24}, {5, 13}}, 2.5), Color::black());
                                        g.setOpacity(1);
                                        g.stroke(Path().moveTo({0, 0}).lineTo({64, 0}), Color::black(), StrokeStyle{});
                                    })
                                        .frame(32, 32)
                                        .padding(Edges::leading, 10));
    const auto fills = all<draw::Fill>(list);
    ASSERT_EQ(fills.size(), 1u);
    // The path is scaled first and then moved by the padding: 22 * 0.5 + 10 = 21 and 24 * 0.5 =
    // 12, with 5 by 13 becoming 2.5 by 6.5.
    EXPECT_EQ(fills[0].path.elements().front().rect, (Rect{{21, 12}, {2.5, 6.5}}));
    EXPECT_DOUBLE_EQ(fills[0].paint.color.alpha, 0.35);
    // Line widths are scaled as well: a width of 1 comes out as 0.5.
    EXPECT_EQ(all<draw::Stroke>(list)[0].style.lineWidth, 0.5);
}

TEST_F(DrawingListTest, MaskShowsOnlyWhatLiesUnderItsShapes) {
    const auto& list = drawAtOrigin(Rectangle()
                                        .fill(Color::black())
                                        .frame(228, 60)
                                        .mask(Rectangle().frame({.width = 100}), Alignment::leading()));
    const auto clips = all<draw::ClipBegin>(list);
    ASSERT_EQ(clips.size(), 1u);
    // The mask gives no height and so takes the full 60; leading alignment puts its 100 at the
    // left edge. The shape turns into a clip and is not painted, so the one fill counted below is
    // the masked rectangle.
    EXPECT_EQ(clips[0].path.bounds(), (Rect{{0, 0}, {100, 60}}));
    EXPECT_EQ(all<draw::Fill>(list).size(), 1u);
}

TEST_F(DrawingListTest, HiddenAlternativesAreNotDrawn) {
    // At 5 per character the first text needs 14 * 5 = 70 and does not fit into 40; the second
    // needs 30 and is chosen.
    const auto& list = drawAtOrigin(ViewThatFits(Axis::horizontal, {Text("wide wide wide").font(Font::system(10)),
                                                                    Text("narrow").font(Font::system(10))})
                                        .frame({.width = 40}));
    const auto texts = all<draw::Text>(list);
    // Only the chosen text may reach the list, although both were offered.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "narrow");
}

}  // namespace
}  // namespace tovira::kit::testing
