/*
 * Checks the painter by drawing short command lists into images and reading pixels back. A test
 * appends commands to the fixture's list, in painting order and with each group or clip closed
 * after its content, then renders it. Without a background the image starts clear, so alpha shows
 * how far a pixel is covered; shadows are drawn on white and judged by how dark it gets. The text
 * tests measure with the host's measurer first and compare that with the ink drawn.
 */
#include <QPainter>

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "qt_fixture.h"
#include "ui/qt/offscreen_render.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

const Rgba black{0, 0, 0, 1};
const Rgba white{1, 1, 1, 1};
const Rgba red{1, 0, 0, 1};

ResolvedPaint paint(Rgba color) { return {.kind = ResolvedPaint::Kind::color, .color = color}; }

class DrawingPainterTest : public QtTest {
protected:
    DrawingList list;

    void fill(Path path, Rgba color) { list.commands.push_back(draw::Fill{std::move(path), paint(color)}); }
    // Rendering does not empty the list, so a test that draws several pictures clears it in
    // between.
    QImage render(Size size = {120, 120}, double ratio = 1, std::optional<Rgba> background = std::nullopt) {
        return renderDrawing(host.painter, list, size, ratio, background);
    }
};

TEST_F(DrawingPainterTest, ACapsuleTooShortForContinuousCornersIsRound) {
    // The radius of 15 is half the height, so the ends are half circles. The left one is centred
    // on (25, 25): the point (12, 12) is about 18 away from that, outside the curve.
    fill(Path::roundedRect({{10, 10}, {100, 30}}, 15, CornerStyle::continuous), black);
    const QImage image = render();
    // The round end's edge: at the middle height it reaches the rect's end.
    EXPECT_GT(qAlpha(pixelAt(image, 10.5, 25)), 128);
    EXPECT_EQ(qAlpha(pixelAt(image, 12, 12)), 0);
}

// Opacity applies to the group as one picture: where two of its shapes
// overlap it is no darker than where one lies.
TEST_F(DrawingPainterTest, TranslucentGroupsAreFlattenedBeforeTheirOpacity) {
    list.commands.push_back(draw::GroupBegin{0.5});
    fill(Path::rect({{10, 10}, {60, 60}}), black);
    fill(Path::rect({{40, 40}, {60, 60}}), black);
    list.commands.push_back(draw::GroupEnd{});
    const QImage image = render();
    const int single = qAlpha(pixelAt(image, 20, 20));
    // Half of 255 is about 128. Were each shape made translucent by itself, the overlap at (50,
    // 50) would come to about 191.
    EXPECT_NEAR(single, 128, 2);
    EXPECT_EQ(qAlpha(pixelAt(image, 50, 50)), single);
}

TEST_F(DrawingPainterTest, ShadowsFallBelowWithTheirOffset) {
    list.commands.push_back(draw::GroupBegin{1, {}, ResolvedShadow{{0, 0, 0, 0.5}, 10, 0, 8}});
    fill(Path::roundedRect({{20, 20}, {80, 40}}, 10), white);
    list.commands.push_back(draw::GroupEnd{});
    const QImage image = render({120, 120}, 1, white);
    // The card spans y from 20 to 60 and its shadow, moved down by 8, from 28 to 68 before
    // blurring. So 66 lies within the shadow's shape, while 16 lies 12 above it and gets just the
    // faint edge of the blur.
    const QRgb below = pixelAt(image, 60, 66);
    const QRgb above = pixelAt(image, 60, 16);
    EXPECT_LT(qRed(below), 235);
    EXPECT_LT(qRed(below), qRed(above));
    EXPECT_EQ(pixelAt(image, 60, 40), qRgba(255, 255, 255, 255));
    // Far enough below the shadow for the blur to have faded out entirely.
    EXPECT_EQ(pixelAt(image, 60, 110), qRgba(255, 255, 255, 255));
}

// A card with content inside has the shadow of its shape, drawn from a
// kept blur; any other group is blurred as drawn. The two must look alike.
TEST_F(DrawingPainterTest, KeptShadowsOfShapesMatchShadowsOfWholeGroups) {
    // The alpha picks the way the shadow is made: 1 for the kept blur, 0.999 for blurring the
    // group as drawn. The difference in the card's own colour is too small to show.
    auto card = [&](double alpha) {
        list.clear();
        list.commands.push_back(draw::GroupBegin{1, {}, ResolvedShadow{{0, 0, 0, 0.4}, 12, 0, 6}});
        fill(Path::roundedRect({{20, 20}, {80, 50}}, 12), {1, 1, 1, alpha});
        fill(Path::ellipse({{40, 30}, {10, 10}}), red);
        list.commands.push_back(draw::GroupEnd{});
        return render({120, 120}, 1, white);
    };
    const QImage kept = card(1);
    const QImage whole = card(0.999);
    // Points just outside the card on all four sides, from 3 to 10 away from its edge, where the
    // shadow is not hidden.
    for (const Point p : {Point{60, 74}, Point{60, 80}, Point{15, 45}, Point{104, 45}, Point{60, 17}}) {
        EXPECT_TRUE(near(pixelAt(kept, p.x, p.y), pixelAt(whole, p.x, p.y), 4))
            << p.x << ", " << p.y << ": " << std::hex << pixelAt(kept, p.x, p.y) << " vs " << pixelAt(whole, p.x, p.y);
    }
}

TEST_F(DrawingPainterTest, CurvedClipsHideWhatLiesOutsideWithSoftEdges) {
    list.commands.push_back(draw::ClipBegin{Path::ellipse({{10, 10}, {100, 100}})});
    fill(Path::rect({{0, 0}, {120, 120}}), red);
    list.commands.push_back(draw::ClipEnd{});
    const QImage image = render();
    EXPECT_EQ(pixelAt(image, 60, 60), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(pixelAt(image, 15, 15)), 0);
    int partial = 0;
    // This row runs through the circle's centre and crosses its edge on the left and on the right.
    // A soft edge leaves a partly covered pixel at each crossing; a hard one would leave none.
    for (int x = 0; x < 120; ++x) {
        const int a = qAlpha(image.pixel(x, 60));
        if (a > 0 && a < 255) ++partial;
    }
    EXPECT_GE(partial, 2);
}

TEST_F(DrawingPainterTest, RectangularClipsCutExactly) {
    list.commands.push_back(draw::ClipBegin{Path::rect({{10, 10}, {50, 50}})});
    fill(Path::rect({{0, 0}, {120, 120}}), red);
    list.commands.push_back(draw::ClipEnd{});
    fill(Path::rect({{100, 100}, {10, 10}}), black);
    const QImage image = render();
    // The clip's edges, at 10 and 60, fall between whole pixels, so the neighbours on either side
    // of an edge are fully clear or fully covered.
    EXPECT_EQ(qAlpha(pixelAt(image, 9.5, 30)), 0);
    EXPECT_EQ(qAlpha(pixelAt(image, 10.5, 30)), 255);
    EXPECT_EQ(qAlpha(pixelAt(image, 60.5, 30)), 0);
    // Commands after the clip are not clipped.
    EXPECT_EQ(pixelAt(image, 105, 105), qRgba(0, 0, 0, 255));
}

TEST_F(DrawingPainterTest, GroupTransformsApplyToTheirContent) {
    // Doubling about (60, 60) takes the square from 50 to 70 out to 40 to 80, so 41 and 79 are
    // inside it and 39 and 81 outside.
    list.commands.push_back(draw::GroupBegin{1, Transform::scale(2, 2, {60, 60})});
    fill(Path::rect({{50, 50}, {20, 20}}), black);
    list.commands.push_back(draw::GroupEnd{});
    const QImage image = render();
    EXPECT_EQ(qAlpha(pixelAt(image, 41, 41)), 255);
    EXPECT_EQ(qAlpha(pixelAt(image, 79, 79)), 255);
    EXPECT_EQ(qAlpha(pixelAt(image, 39, 60)), 0);
    EXPECT_EQ(qAlpha(pixelAt(image, 81, 60)), 0);
}

TEST_F(DrawingPainterTest, StrokesKeepTheirDashesInPoints) {
    StrokeStyle dashed;
    dashed.lineWidth = 2;
    // Qt's pens count dashes in line widths, so handing 4 on unchanged to this pen of width 2
    // would give dashes of 8. In points the ink covers 0 to 4, 8 to 12 and 16 to 20, and the
    // second loop looks in the gaps.
    dashed.dash = {4, 4};
    list.commands.push_back(draw::Stroke{Path().moveTo({0, 10}).lineTo({40, 10}), paint(black), dashed});
    const QImage image = render({40, 20});
    for (double x : {1.5, 2.5, 9.5, 17.5}) EXPECT_GT(qAlpha(pixelAt(image, x, 10)), 200) << x;
    for (double x : {5.5, 6.5, 13.5, 21.5}) EXPECT_LT(qAlpha(pixelAt(image, x, 10)), 50) << x;
}

TEST_F(DrawingPainterTest, GradientsRunBetweenTheirPoints) {
    ResolvedPaint gradient{.kind = ResolvedPaint::Kind::linearGradient,
                           .stops = {{black, 0}, {white, 1}},
                           .start = {0, 0},
                           .end = {0, 100}};
    list.commands.push_back(draw::Fill{Path::rect({{0, 0}, {10, 100}}), gradient});
    const QImage image = render({10, 100});
    EXPECT_LT(qRed(pixelAt(image, 5, 2)), 20);
    EXPECT_NEAR(qRed(pixelAt(image, 5, 50)), 128, 6);
    EXPECT_GT(qRed(pixelAt(image, 5, 98)), 235);
}

// Where a text left ink in an image: the pixels more covered than `threshold`.
struct Ink {
    // Starting values beyond any pixel of these images, so the first inked one replaces all four.
    // An image without ink keeps right at -1, which the width test checks before it compares
    // edges.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};
Ink inkOf(const QImage& image, int threshold) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) <= threshold) continue;
            ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x), std::max(ink.bottom, y)};
        }
    }
    return ink;
}

TEST_F(DrawingPainterTest, TextSitsOnItsBaseline) {
    const Font font = Font::system(20, Font::semibold);
    list.commands.push_back(draw::Text{"ШНП", font, black, {10, 40}, host.measurer.width("ШНП", font, false)});
    const Ink ink = inkOf(render({100, 60}), 100);
    // Letters without descenders stand on the baseline and reach the cap height.
    EXPECT_NEAR(ink.bottom, 39, 1);
    // Capitals are taken to be 0.73 of the font's size, here 14.6, which puts their top near 25.4.
    EXPECT_NEAR(40 - ink.top, 0.73 * 20, 2);
}

TEST_F(DrawingPainterTest, CyrillicTextCoversTheWidthItWasMeasuredAt) {
    struct Case {
        std::string text;
        Font font;
        double tracking;
        bool monospacedDigits;
        // How far short of the measured end the last glyph's ink may stop:
        // its side bearing, the tracking after it, a narrow digit's cell.
        double slack;
    };
    const Case cases[] = {
        {"Йде запис · Співрозмовники", Font::system(13), 0, false, 3},
        {"Знайомство з Tovira", Font::system(26, Font::bold), -0.8, false, 3},
        {"Позначено · 12:05", Font::system(12, Font::semibold), 0, true, 3},
        {"11:11", Font::system(16), 2, true, 7},
    };
    for (const Case& c : cases) {
        list.clear();
        // Tracking is added after each character, the last one too: \"11:11\" with 2 gets 10 more.
        // Characters are counted because size() gives bytes, and a Cyrillic letter takes two in
        // UTF-8.
        const double width = host.measurer.width(c.text, c.font, c.monospacedDigits) +
                             c.tracking * static_cast<double>(::tovira::Text::characterCount(c.text));
        list.commands.push_back(draw::Text{c.text, c.font, black, {10, 40}, width, c.tracking, c.monospacedDigits});
        // The image leaves 30 free to the right of the text, so ink running past its measured
        // width is seen, not cut off.
        const Ink ink = inkOf(render({width + 40, 60}), 60);
        ASSERT_GE(ink.right, 0) << c.text;
        EXPECT_NEAR(ink.left, 10, 3) << c.text;
        // Adding 1 turns the last inked column into the right edge of that pixel, which can be
        // compared with a width.
        EXPECT_LE(ink.right + 1, 10 + width + 1) << c.text;
        EXPECT_GE(ink.right + 1, 10 + width - c.slack) << c.text;
    }
}

TEST_F(DrawingPainterTest, StruckThroughTextHasItsLine) {
    const Font font = Font::system(14);
    const double width = host.measurer.width("крок", font, false);
    list.commands.push_back(draw::Text{"крок", font, black, {10, 30}, width, 0, false, red});
    const QImage image = render({80, 40});
    int reds = 0;
    for (int y = 15; y < 30; ++y) {
        // Looks down the middle of the word, from 15 rows above the baseline. The letters are
        // black and the line red, so the colour tells them apart.
        const QRgb p = pixelAt(image, 10 + width / 2, y);
        if (qRed(p) > 200 && qGreen(p) < 60 && qAlpha(p) > 200) ++reds;
    }
    EXPECT_GE(reds, 1);
}

TEST_F(DrawingPainterTest, SymbolsAreTintedAndFollowThePixelRatio) {
    for (double ratio : {1.0, 2.0}) {
        list.clear();
        list.commands.push_back(draw::Image{"circle.fill", {{10, 10}, {24, 24}}, red});
        const QImage image = render({44, 44}, ratio);
        EXPECT_EQ(image.width(), int(44 * ratio));
        EXPECT_TRUE(near(pixelAt(image, 22, 22), qRgba(255, 0, 0, 255))) << ratio;
        // This corner of the symbol's box is about 15.6 from its centre, beyond the circle's
        // radius of 12, so a box filled whole with the tint would fail here.
        EXPECT_EQ(qAlpha(pixelAt(image, 11, 11)), 0) << ratio;
    }
}

// What lies outside the part being repainted is not drawn.
TEST_F(DrawingPainterTest, OnlyTheVisiblePartIsDrawn) {
    fill(Path::rect({{0, 0}, {50, 50}}), black);
    fill(Path::rect({{60, 60}, {50, 50}}), black);
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before alpha is read from it.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The painter itself is given no clip, so the first square, which ends at 50, has to be
        // left out by paint() going by the area from 55 on.
        host.painter.paint(painter, list, QRectF(55, 55, 65, 65));
    }
    EXPECT_EQ(qAlpha(pixelAt(image, 25, 25)), 0);
    EXPECT_EQ(qAlpha(pixelAt(image, 80, 80)), 255);
}

}  // namespace
}  // namespace tovira::qt::testing
