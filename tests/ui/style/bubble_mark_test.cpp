/*
 * Checks the shape of the bubble mark and its two drawings: a view that fills the bubble and a
 * menu bar image that strokes its outline. The drawing tests read the recorded draw commands and
 * not pixels, and compare them with the same path and bars scaled from the mark's 64-unit square.
 * The bubble is expected first and the three bars after it, since later commands are painted over
 * earlier ones.
 */
#include "ui/style/bubble_mark.h"

#include <ostream>
#include <string>
#include <vector>

#include "ui/kit/kit_fixture.h"
#include "ui/style/menu_bar_mark_image.h"
#include "ui/style/palette.h"

namespace tovira {
namespace {

using namespace kit;

TEST(BubblePath, IsARoundBubbleWithItsTailDownToTheRight) {
    const Path& path = bubblePath();
    const auto& elements = path.elements();
    // One move, eight curves and a close. Asserted, because the lines below index up to 8.
    ASSERT_EQ(elements.size(), 10u);
    EXPECT_EQ(elements.front().kind, Path::Element::Kind::move);
    EXPECT_EQ(elements.back().kind, Path::Element::Kind::close);
    for (std::size_t i = 1; i <= 8; ++i) EXPECT_EQ(elements[i].kind, Path::Element::Kind::cubic) << i;
    EXPECT_EQ(elements[8].to, elements.front().to) << "the outline ends where it began";
    EXPECT_EQ(&path, &bubblePath()) << "made once";

    EXPECT_TRUE(path.contains({31, 30}));
    // y grows downwards, so this point lies low on the right; (12, 50) is about as low on the
    // other side.
    EXPECT_TRUE(path.contains({50, 53})) << "the tail";
    EXPECT_FALSE(path.contains({12, 50})) << "no tail to the left";
    EXPECT_FALSE(path.contains({52, 10}));
    // Two opposite corners of each bar must lie within the bubble, and the bars share one middle
    // line whatever their heights.
    for (const Rect& bar : bubbleMarkBars) {
        EXPECT_TRUE(path.contains({bar.minX(), bar.minY()}) && path.contains({bar.maxX(), bar.maxY()}));
        EXPECT_EQ(bar.midY(), 30.5);
    }
}

struct FrameCase {
    const char* name;
    Size frame;
    // Side of the square the mark should take, the shorter side of the frame: 48 for 96 by 48.
    double side;
};

// GoogleTest finds this by the argument's type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

class BubbleMarkTest : public kit::testing::KitTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(BubbleMarkTest, StaysSquareInItsFrameAndScalesBySide) {
    const FrameCase& c = GetParam();
    EnvironmentValues dark;
    dark.colorScheme = ColorScheme::dark;
    // The outer frame fills the 400 by 300 tree and holds the inner one at the top left. The
    // identifier stands between the two, so it names the inner frame, the one the mark has to fit.
    show([&] {
        return View(BubbleMark{Palette::accent, Palette::onAccent})
            .frame(c.frame.width, c.frame.height)
            .identifier("frame")
            .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    },
         {400, 300}, dark);
    EXPECT_TRUE(find(Query::kind("canvas")).isAccessibilityHidden());
    const Rect frame = this->frame("frame");
    // A side of 48 gives a scale of 0.75.
    const double scale = c.side / 64;
    // Fitted and centred in the frame.
    const Point origin{frame.midX() - c.side / 2, frame.midY() - c.side / 2};

    // Other commands are skipped, so that the indices below count fills alone.
    std::vector<draw::Fill> fills;
    for (const auto& command : tree->draw().commands) {
        if (const auto* fill = std::get_if<draw::Fill>(&command)) fills.push_back(*fill);
    }
    ASSERT_EQ(fills.size(), 4u);
    const Transform placed = Transform::translation(origin.x, origin.y).concatenating(Transform::scale(scale, scale));
    EXPECT_EQ(fills[0].path, bubblePath().transformed(placed));
    EXPECT_EQ(fills[0].rule, FillRule::nonZero);
    // The tree was shown with a dark environment, so the colour must be the dark variant.
    EXPECT_EQ(fills[0].paint.color, Palette::accent.resolved(ColorScheme::dark));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Rect bar = bubbleMarkBars[i];
        // A bar is recorded as a rounded rectangle element, so its rectangle and corner radius can
        // be read directly. At a scale of 0.75 the radius is 1.875.
        const Path::Element& drawn = fills[i + 1].path.elements().front();
        EXPECT_EQ(drawn.rect, (Rect{placed.apply(bar.origin), {bar.width() * scale, bar.height() * scale}}));
        EXPECT_DOUBLE_EQ(drawn.radiusX, 2.5 * scale);
        EXPECT_EQ(fills[i + 1].paint.color, Palette::onAccent.resolved(ColorScheme::dark)) << "over the bubble";
    }
}

// The last argument names each test after its case and not by its number; such names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, BubbleMarkTest,
                         ::testing::Values(FrameCase{"square", {64, 64}, 64}, FrameCase{"wide", {96, 48}, 48},
                                           FrameCase{"tall", {32, 100}, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuBarMarkImage, IsTheOutlinedBubbleAndFilledBarsInBlack) {
    const TemplateImage& image = menuBarMarkImage();
    EXPECT_EQ(&image, &menuBarMarkImage()) << "kept for the run";
    EXPECT_EQ(image.size, (Size{18, 18}));
    const auto& commands = image.drawing.commands;
    ASSERT_EQ(commands.size(), 4u);
    const Rgba black{0, 0, 0, 1};
    // From 64 units to 18 points the factor is 0.28125, which makes the outline's 5 units 1.40625
    // points wide.
    const Transform scale = Transform::scale(18.0 / 64, 18.0 / 64);

    const auto* outline = std::get_if<draw::Stroke>(&commands[0]);
    ASSERT_TRUE(outline) << "an outline, where the view fills the bubble";
    EXPECT_EQ(outline->path, bubblePath().transformed(scale));
    EXPECT_DOUBLE_EQ(outline->style.lineWidth, 5 * 18.0 / 64);
    EXPECT_EQ(outline->paint.color, black);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto* bar = std::get_if<draw::Fill>(&commands[i + 1]);
        ASSERT_TRUE(bar);
        // The same rectangles and the same radius as in the view, so both drawings share one
        // geometry.
        EXPECT_EQ(bar->path, Path::roundedRect(bubbleMarkBars[i], 2.5).transformed(scale));
        EXPECT_EQ(bar->paint.color, black);
    }
}

}  // namespace
}  // namespace tovira
