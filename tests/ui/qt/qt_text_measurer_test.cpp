#include "qt_fixture.h"

#include <QFontInfo>

#include "ui/qt/interface_font.h"

namespace tovira::qt::testing {
namespace {

class QtTextMeasurerTest : public QtTest {};

TEST_F(QtTextMeasurerTest, TheInterfaceFontIsInter) {
    EXPECT_EQ(QFontInfo(interfaceFont(kit::Font::system(13))).family(), QStringLiteral("Inter"));
    EXPECT_EQ(QFontInfo(interfaceFont(kit::Font::system(13, kit::Font::semibold))).weight(), QFont::DemiBold);
}

// Points are logical pixels on every device: a font's size in points gives
// the same line on a device of any resolution.
TEST_F(QtTextMeasurerTest, SizesAreInPointsWhateverTheResolution) {
    const kit::FontMetrics m = host.measurer.metrics(kit::Font::system(13));
    EXPECT_NEAR(m.ascent + m.descent, 13 * 1.21, 0.5);
    QImage dense(1, 1, QImage::Format_ARGB32);
    dense.setDotsPerMeterX(int(192 / 0.0254));
    dense.setDotsPerMeterY(int(192 / 0.0254));
    const QFontMetricsF onDense(interfaceFont(kit::Font::system(13), dense.logicalDpiY()), &dense);
    EXPECT_NEAR(onDense.ascent(), m.ascent, 0.05);
    EXPECT_NEAR(onDense.horizontalAdvance(QStringLiteral("Записати")), host.measurer.width("Записати", kit::Font::system(13), false),
                0.05);
}

TEST_F(QtTextMeasurerTest, MonospacedDigitsShareTheWidestAdvance) {
    const kit::Font font = kit::Font::system(13);
    const double ones = host.measurer.width("1111", font, true);
    EXPECT_DOUBLE_EQ(ones, host.measurer.width("0000", font, true));
    EXPECT_DOUBLE_EQ(ones, host.measurer.width("4829", font, true));
    EXPECT_LT(host.measurer.width("1111", font, false), ones);
    // Other characters keep their own advances.
    EXPECT_DOUBLE_EQ(host.measurer.width("1:1", font, true) - host.measurer.width("11", font, true),
                     host.measurer.width(":", font, false));
}

TEST_F(QtTextMeasurerTest, WiderWeightsAndLongerTextsMeasureWider) {
    const double regular = host.measurer.width("Йде запис", kit::Font::system(13), false);
    EXPECT_GT(regular, 40);
    EXPECT_GT(host.measurer.width("Йде запис", kit::Font::system(13, kit::Font::bold), false), regular);
    EXPECT_GT(host.measurer.width("Йде запис · Співрозмовники", kit::Font::system(13), false), regular);
    // A glyph Inter lacks comes from the fallback font, and takes room.
    EXPECT_GT(host.measurer.width("⌥", kit::Font::system(13), false), 4);
}

}  // namespace
}  // namespace tovira::qt::testing
