/*
 * Renders symbols by name through the fixture's host and judges them by their pixels: colour at
 * chosen points, or alpha gathered over the whole image. Points are given in the symbol's own
 * units and turned into pixels by at(), which relies on the 48-pixel size that render() asks for.
 * The fixture's log is checked too, since a good symbol must leave it empty and a bad name must
 * leave one record.
 */
#include "qt_fixture.h"

namespace tovira::qt::testing {
namespace {

class SymbolLibraryTest : public QtTest {
protected:
    // The symbols' 24-unit box drawn into 48 pixels: a unit is 2 pixels.
    QImage render(const std::string& name, std::optional<kit::Rgba> secondary = std::nullopt,
                  kit::Font::Weight weight = kit::Font::regular) {
        return host.symbols.render(name, QSize(48, 48), primary, secondary, weight);
    }
    // Unit (12, 8) reads pixel (24, 16). Units must stay below 24, as 24 * 2 = 48 is already past
    // the last pixel, 47.
    static QRgb at(const QImage& image, double unitX, double unitY) { return image.pixel(int(unitX * 2), int(unitY * 2)); }

    const kit::Rgba primary{0x17 / 255.0, 0x17 / 255.0, 0x1A / 255.0, 1};
    const kit::Rgba accent{1, 0xC8 / 255.0, 0x3D / 255.0, 1};
};

TEST_F(SymbolLibraryTest, EverySymbolOfTheFolderDraws) {
    const auto names = host.symbols.names();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const QImage image = render(name);
        // Counts pixels more than half opaque out of 48 * 48 = 2304. A null image has no rows, so
        // it counts 0 and fails as well.
        int covered = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 128;
        }
        EXPECT_GT(covered, 20) << name;
    }
    EXPECT_TRUE(log->records().empty());
}

TEST_F(SymbolLibraryTest, OneColourTintsTheWholeSymbol) {
    const QImage image = render("mic.fill");
    // Inside the filled head of the microphone.
    EXPECT_TRUE(near(at(image, 12, 8), argb(primary))) << std::hex << at(image, 12, 8);
    EXPECT_EQ(qAlpha(at(image, 2, 2)), 0);
}

// Two layers: the secondary one (the disc) beneath, the primary one (the
// arrow) over it. In one colour the arrow is cut out of the disc.
TEST_F(SymbolLibraryTest, LayeredSymbolsTakeTwoColoursOrCutOneOut) {
    struct Case {
        std::optional<kit::Rgba> secondary;
        QRgb disc;
        QRgb arrow;
    };
    const Case cases[] = {
        {accent, argb(accent), argb(primary)},
        {std::nullopt, argb(primary), qRgba(0, 0, 0, 0)},
    };
    // The probes read pixel (24, 8) on the disc, (24, 22) on the arrow and (2, 2) in the corner
    // outside both. With no secondary colour the arrow's pixel must be fully transparent.
    for (const Case& c : cases) {
        const QImage image = render("arrow.down.circle.fill", c.secondary);
        EXPECT_TRUE(near(at(image, 12, 4), c.disc, 4)) << std::hex << at(image, 12, 4);
        EXPECT_TRUE(near(at(image, 12, 11), c.arrow, 4)) << std::hex << at(image, 12, 11);
        EXPECT_EQ(qAlpha(at(image, 1, 1)), 0);
    }
}

TEST_F(SymbolLibraryTest, HeavierWeightsDrawThickerLines) {
    // Sums alpha instead of counting pixels, so a line thicker by a fraction of a pixel still
    // raises the result through its soft edges.
    auto coverage = [&](kit::Font::Weight weight) {
        const QImage image = render("checkmark", std::nullopt, weight);
        long sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
        }
        return sum;
    };
    EXPECT_LT(coverage(kit::Font::light), coverage(kit::Font::regular));
    EXPECT_LT(coverage(kit::Font::regular), coverage(kit::Font::bold));
    EXPECT_LT(coverage(kit::Font::bold), coverage(kit::Font::heavy));
}

TEST_F(SymbolLibraryTest, UnknownOrUnsafeNamesDrawNothingAndSaySoOnce) {
    // Each name is rendered twice, so six failed renders must leave just three records, in the
    // order the names are tried here.
    for (const std::string name : {"no.such.symbol", "../icons/mic", ""}) {
        EXPECT_TRUE(render(name).isNull()) << name;
        EXPECT_TRUE(render(name).isNull()) << name;
    }
    const auto records = log->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0].message.find("no.such.symbol"), std::string::npos);
    EXPECT_FALSE(host.symbols.contains("no.such.symbol"));
    EXPECT_TRUE(host.symbols.contains("mic"));
}

}  // namespace
}  // namespace tovira::qt::testing
