#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "qt_fixture.h"
#include "ui/qt/alpha_blur.h"
#include "ui/qt/drawing_fingerprint.h"
#include "ui/qt/offscreen_render.h"
#include "ui/qt/painter_path.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

const Rgba ink{0.09, 0.09, 0.1, 1};
const Rgba paper{0.97, 0.96, 0.95, 1};
const Rgba hairline{0.09, 0.09, 0.1, 0.12};
const Rgba glass{1, 1, 1, 0.5};

ResolvedPaint paint(Rgba color) { return {.kind = ResolvedPaint::Kind::color, .color = color}; }
QColor qcolor(Rgba c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

// A conversation card: an opaque rounded fill with a border and a line of
// text, shadowed as a whole.
DrawingList card(const std::string& text, Point at, const TextMeasurer& measurer) {
    const Font font = Font::system(13);
    DrawingList list;
    list.commands.push_back(draw::GroupBegin{1, Transform::identity(), ResolvedShadow{{0, 0, 0, 0.05}, 2, 0, 1}});
    list.commands.push_back(draw::Fill{Path::roundedRect({at, {150, 40}}, 12), paint({1, 1, 1, 1})});
    list.commands.push_back(draw::Text{text, font, ink, {at.x + 12, at.y + 25}, measurer.width(text, font, false)});
    list.commands.push_back(
        draw::Stroke{Path::roundedRect({{at.x + 0.5, at.y + 0.5}, {149, 39}}, 11.5), paint(hairline), StrokeStyle{}});
    list.commands.push_back(draw::GroupEnd{});
    return list;
}

// The largest difference in any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

class KeptDrawingTest : public QtTest {
protected:
    // Drawn by a painter that has kept nothing.
    QImage direct(const DrawingList& list, double ratio) {
        DrawingPainter fresh(host.symbols);
        return renderDrawing(fresh, list, {200, 80}, ratio, paper);
    }
    QImage kept(const DrawingList& list, double ratio) { return renderDrawing(host.painter, list, {200, 80}, ratio, paper); }
};

// A card's picture stands for it only while it draws the same at the same
// place: a changed text, or the card moved by a fraction of a pixel, is
// drawn anew; a repeated frame matches a direct drawing.
TEST_F(KeptDrawingTest, KeptCardsLookAsDrawnAndFollowTheirContent) {
    for (double ratio : {1.0, 2.0}) {
        const DrawingList first = card("Реліз у четвер, 53 зміни", {20, 20}, host.measurer);
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_LE(largestDifference(kept(first, ratio), direct(first, ratio)), 1) << ratio << " frame " << frame;
        }
        const DrawingList changed = card("Реліз у четвер, 54 зміни", {20, 20}, host.measurer);
        EXPECT_LE(largestDifference(kept(changed, ratio), direct(changed, ratio)), 1) << ratio;
        const DrawingList moved = card("Реліз у четвер, 53 зміни", {20.3, 21.5}, host.measurer);
        EXPECT_LE(largestDifference(kept(moved, ratio), direct(moved, ratio)), 1) << ratio;
        const DrawingList kept53 = card("Реліз у четвер, 53 зміни", {20, 20}, host.measurer);
        EXPECT_GT(largestDifference(kept(kept53, ratio), kept(changed, ratio)), 16) << ratio;
    }
}

TEST_F(KeptDrawingTest, FingerprintsFollowContentNotPlace) {
    const DrawingList a = card("Я", {20, 20}, host.measurer);
    const DrawingList b = card("Я", {120, 60}, host.measurer);
    const DrawingList c = card("Ми", {20, 20}, host.measurer);
    auto of = [](const DrawingList& list, Point origin) {
        return drawingFingerprint(list.commands, 1, list.commands.size() - 1, origin);
    };
    EXPECT_EQ(of(a, {20, 20}), of(b, {120, 60}));
    EXPECT_NE(of(a, {20, 20}), of(c, {20, 20}));
    EXPECT_NE(of(a, {20, 20}), of(b, {20, 20}));
    DrawingList turned;
    turned.commands.push_back(draw::GroupBegin{1, Transform::scale(2, 2), std::nullopt});
    turned.commands.push_back(draw::GroupEnd{});
    EXPECT_FALSE(drawingFingerprint(turned.commands, 0, turned.commands.size(), {0, 0}));
}

// Culling counts what a command reaches beyond its path: a card just above
// the part repainted still casts its shadow into it, and a border whose
// path lies outside still shows the half of its width inside.
TEST_F(KeptDrawingTest, WhatReachesIntoTheVisiblePartIsDrawn) {
    DrawingList list;
    list.commands.push_back(draw::GroupBegin{1, Transform::identity(), ResolvedShadow{{0, 0, 0, 0.6}, 8, 0, 0}});
    list.commands.push_back(draw::Fill{Path::roundedRect({{20, 0}, {80, 38}}, 6), paint({1, 1, 1, 1})});
    list.commands.push_back(draw::GroupEnd{});
    list.commands.push_back(draw::Stroke{Path::rect({{20, 101}, {80, 18}}), paint(ink), StrokeStyle{.lineWidth = 4}});
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        host.painter.paint(painter, list, QRectF(0, 40, 120, 60));
    }
    EXPECT_GT(qAlpha(pixelAt(image, 60, 41)), 0);
    EXPECT_EQ(qAlpha(pixelAt(image, 60, 20)), 0);
    EXPECT_GT(qAlpha(pixelAt(image, 60, 99.5)), 200);
}

// The measurer keeps answers by font: a metric asked for one font is not
// the answer for the next.
TEST_F(KeptDrawingTest, MeasurementsFollowTheFont) {
    const Font small = Font::system(11), large = Font::system(22, Font::bold);
    const double smallAscent = host.measurer.metrics(small).ascent;
    const double smallWidth = host.measurer.width("Рішення", small, false);
    EXPECT_GT(host.measurer.metrics(large).ascent, 1.8 * smallAscent);
    EXPECT_GT(host.measurer.width("Рішення", large, false), 1.8 * smallWidth);
    EXPECT_EQ(host.measurer.metrics(small).ascent, smallAscent);
    EXPECT_EQ(host.measurer.width("Рішення", small, false), smallWidth);
}

struct WideCase {
    double width;
    double ratio;
    double left;
    double height = 40;
};

class StretchedPictureTest : public QtTest, public ::testing::WithParamInterface<WideCase> {};

// Wide cards are drawn from narrow pictures whose straight middle is
// repeated, and tall ones (a long conversation's) from low pictures: at any
// size, ratio and fraction of a pixel they must look as the shapes drawn
// whole, seams and all; and a narrower card drawn after a wider one
// (sharing its picture) too.
TEST_P(StretchedPictureTest, WideShapesLookAsDrawnWhole) {
    const WideCase& c = GetParam();
    const Size canvas{c.width + 60, c.height + 40};
    const QSize pixels(int(std::ceil(canvas.width * c.ratio)), int(std::ceil(canvas.height * c.ratio)));
    for (double width : {c.width, c.width - 37}) {
        const Rect card{{c.left, 20}, {width, c.height}};
        const Rect border{{c.left + 0.5, 20.5}, {width - 1, c.height - 1}};
        const Rect pane{{c.left, c.height + 24}, {width, 10}};
        const ResolvedShadow shadow{{0, 0, 0, 0.05}, 2, 0, 1};
        DrawingList list;
        auto add = [&list](auto command) {
            list.commands.emplace_back(std::in_place_type<decltype(command)>, std::move(command));
        };
        add(draw::GroupBegin{1, Transform::identity(), shadow});
        add(draw::Fill{Path::roundedRect(card, 12), paint({1, 1, 1, 1})});
        add(draw::GroupEnd{});
        add(draw::Stroke{Path::roundedRect(border, 11.5), paint(hairline), StrokeStyle{}});
        add(draw::Fill{Path::roundedRect(pane, 4), paint(glass)});
        const QImage drawn = renderDrawing(host.painter, list, canvas, c.ratio, paper);

        QImage whole(pixels, QImage::Format_ARGB32_Premultiplied);
        whole.fill(qcolor(paper));
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            const double sigma = shadow.radius / 2 * c.ratio;
            const double w = width * c.ratio, h = card.height() * c.ratio;
            QImage outline(int(std::ceil(w)), int(std::ceil(h)), QImage::Format_ARGB32_Premultiplied);
            outline.fill(Qt::transparent);
            {
                QPainter o(&outline);
                o.setRenderHint(QPainter::Antialiasing);
                o.fillPath(toPainterPath(Path::roundedRect({{0, 0}, {w, h}}, 12 * c.ratio)), Qt::black);
            }
            const int margin = blurMargin(sigma);
            p.drawImage(QPoint(int(std::round(card.minX() * c.ratio - margin)),
                               int(std::round((card.minY() + shadow.y) * c.ratio - margin))),
                        blurredShadow(outline, sigma, shadow.color));
            p.scale(c.ratio, c.ratio);
            p.fillPath(toPainterPath(Path::roundedRect(card, 12)), Qt::white);
            // A translucent border is laid down opaque and then given its
            // alpha, so that where its outline overlaps itself is no darker.
            QImage ring(pixels, QImage::Format_ARGB32_Premultiplied);
            ring.fill(Qt::transparent);
            {
                QPainter r(&ring);
                r.setRenderHint(QPainter::Antialiasing);
                r.scale(c.ratio, c.ratio);
                QPen pen(qcolor({hairline.red, hairline.green, hairline.blue, 1}), 1);
                pen.setJoinStyle(Qt::SvgMiterJoin);
                r.strokePath(toPainterPath(Path::roundedRect(border, 11.5)), pen);
                r.resetTransform();
                r.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                r.fillRect(ring.rect(), QColor(0, 0, 0, int(std::lround(hairline.alpha * 255))));
            }
            p.resetTransform();
            p.drawImage(0, 0, ring);
            p.scale(c.ratio, c.ratio);
            p.fillPath(toPainterPath(Path::roundedRect(pane, 4)), qcolor(glass));
        }
        EXPECT_LE(largestDifference(drawn, whole), 1) << width << " at " << c.ratio;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, StretchedPictureTest,
                         ::testing::Values(WideCase{150, 1, 20}, WideCase{700, 1, 20}, WideCase{1133.5, 1, 24.25}, WideCase{620, 2, 24},
                                           WideCase{1132, 2, 20.5}, WideCase{1500.25, 2, 20.75}, WideCase{150, 1, 20, 1800},
                                           WideCase{820, 1, 20.25, 2400.5}, WideCase{700, 2, 24, 1333.25}));

}  // namespace
}  // namespace tovira::qt::testing
