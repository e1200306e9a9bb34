/*
 * Checks the kit's plain values without building any view: which points a path contains, how
 * shapes change under scaling and insetting, when keys are equal, and how colours resolve. The
 * path cases run as one parameterised test over a table, the rest as separate tests. Nothing is
 * shared between them but a constant rectangle.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/kit/color.h"
#include "ui/kit/key.h"
#include "ui/kit/path.h"
#include "ui/kit/shape.h"

namespace tovira::kit {
namespace {

// `path` is built in full by the table, so the test body only asks whether it contains `point`.
struct ContainsCase {
    const char* name;
    Path path;
    Point point;
    bool inside;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const ContainsCase& value, std::ostream* out) { *out << value.name; }

class PathContainsTest : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(PathContainsTest, Contains) {
    EXPECT_EQ(GetParam().path.contains(GetParam().point), GetParam().inside);
}

// Twice as wide as it is high and more, so that a capsule, with ends of radius 20, and a circle of
// radius 20 centred at (50, 20) cover clearly different areas.
const Rect box{{0, 0}, {100, 40}};

// Points sit close to the edges they test. For the capsule, (2, 2) is about 25.5 from the end's
// centre (20, 20), beyond its radius of 20, while (2, 20) is 18 away. The curve peaks at y = -5,
// so (50, 20) is under it. The square turned by 45 degrees reaches about 14.1 along the axis,
// which takes in (13, 0), but only 10 along the diagonal, where (9, 9) is about 12.7 out.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PathContainsTest,
    ::testing::Values(
        ContainsCase{"rectInside", Path::rect(box), {99, 39}, true},
        ContainsCase{"rectFarEdgeIsOutside", Path::rect(box), {100, 20}, false},
        ContainsCase{"capsuleCornerIsOutside", Shape::capsule().path(box), {2, 2}, false},
        ContainsCase{"capsuleEndIsInside", Shape::capsule().path(box), {2, 20}, true},
        ContainsCase{"circleIsTheLargestCentredOne", Shape::circle().path(box), {25, 20}, false},
        ContainsCase{"circleCentre", Shape::circle().path(box), {50, 20}, true},
        ContainsCase{"roundedCornerCut", Shape::roundedRectangle(10).path(box), {1, 1}, false},
        ContainsCase{"roundedEdgeKept", Shape::roundedRectangle(10).path(box), {50, 1}, true},
        ContainsCase{"curvedPathInside",
                     Path().moveTo({0, 40}).cubicTo({100, 40}, {30, -20}, {70, -20}).close(), {50, 20}, true},
        ContainsCase{"curvedPathOutside",
                     Path().moveTo({0, 40}).cubicTo({100, 40}, {30, -20}, {70, -20}).close(), {5, 5}, false},
        ContainsCase{"rotatedRect",
                     Path::rect({{-10, -10}, {20, 20}}).transformed(Transform::rotation(0.7853981633974483)),
                     {13, 0}, true},
        ContainsCase{"rotatedRectCorner",
                     Path::rect({{-10, -10}, {20, 20}}).transformed(Transform::rotation(0.7853981633974483)),
                     {9, 9}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathTest, ScalingKeepsRoundedShapesWhole) {
    const Path scaled = Path::roundedRect({{22, 24}, {5, 13}}, 2.5).transformed(Transform::scale(2, 2));
    // The shape must stay a single rounded element instead of being broken into lines and curves,
    // with its radius scaled from 2.5 to 5.
    ASSERT_EQ(scaled.elements().size(), 1u);
    EXPECT_EQ(scaled.elements()[0].rect, (Rect{{44, 48}, {10, 26}}));
    EXPECT_EQ(scaled.elements()[0].radiusX, 5);
}

TEST(PathTest, InsetShapesShrinkTheirCorners) {
    // An inset of 1 takes 2 off the width and the height and 1 off the radius, which keeps the
    // inner corner concentric with the outer one.
    const auto e = Shape::roundedRectangle(10).inset(1).path(box).elements().front();
    EXPECT_EQ(e.rect, (Rect{{1, 1}, {98, 38}}));
    EXPECT_EQ(e.radiusX, 9);
}

// Integer types share one kind, while doubles and booleans are kinds of their own even when the
// number matches. Empty optionals are equal whatever type they would hold, but differ from an
// optional holding zero.
TEST(KeyTest, EqualOnlyForEqualValuesOfOneKind) {
    EXPECT_EQ(Key(5), Key(5L));
    EXPECT_NE(Key(5), Key(5.0));
    EXPECT_NE(Key(1), Key(true));
    EXPECT_EQ(Key("abc"), Key(std::string("abc")));
    EXPECT_NE(Key("abc"), Key("abd"));
    EXPECT_EQ(Key(0.0), Key(-0.0));
    EXPECT_EQ(Key(std::optional<int>()), Key(std::optional<std::string>()));
    EXPECT_NE(Key(std::optional<int>(0)), Key(std::optional<int>()));
    EXPECT_NE(Key::of(1, 2), Key::of(2, 1));
}

TEST(ColorTest, DynamicColoursResolvePerSchemeAndKeepOpacity) {
    const Color hairline = Color::dynamic(Color::hex(0x17171A, 0.12), Color::hex(0xFFFFFF, 0.14));
    EXPECT_EQ(hairline.resolved(ColorScheme::dark), (Rgba{1, 1, 1, 0.14}));
    // Opacity multiplies what the colour already has, here 0.12 by 0.5, hence the tolerance for
    // rounding.
    EXPECT_NEAR(hairline.opacity(0.5).resolved(ColorScheme::light).alpha, 0.06, 1e-12);
    EXPECT_EQ(Color::hex(0xFFC83D).resolved(ColorScheme::dark), Color::hex(0xFFC83D).resolved(ColorScheme::light));
    EXPECT_EQ(Color::hex(0x0000FF).resolved(ColorScheme::light), (Rgba{0, 0, 1, 1}));
}

TEST(ColorTest, IncreasedContrastRaisesTheOpacityOfTheStandardColoursOnly) {
    constexpr auto increased = ColorSchemeContrast::increased;
    // The halving applies on top of the contrast. The base opacity of 0.5 becomes 0.7 in light and
    // 0.75 in dark when contrast is increased, which gives 0.35 and 0.375 after it.
    const Color faded = Color::secondaryLabel().opacity(0.5);
    EXPECT_NEAR(faded.resolved(ColorScheme::light, increased).alpha, 0.35, 1e-6);
    EXPECT_NEAR(faded.resolved(ColorScheme::dark, increased).alpha, 0.375, 1e-6);
    EXPECT_EQ(faded.resolved(ColorScheme::dark, increased).red, 1);
    EXPECT_EQ(faded.resolved(ColorScheme::light), (Rgba{0, 0, 0, 0.25}));
    EXPECT_EQ(Color::systemBlue().resolved(ColorScheme::dark, increased), Color::systemBlue().resolved(ColorScheme::dark));
}

}  // namespace
}  // namespace tovira::kit
