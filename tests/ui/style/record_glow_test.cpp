/*
 * Checks the shadow that RecordGlow puts around its content: a group with a shadow, opened before
 * the content's own fill. Its colour, radius and offset depend on the scheme in force where it is
 * drawn, and its size flag makes it smaller. The cases set the scheme for the whole tree; the last
 * test sets it on the view itself.
 */
#include "ui/style/record_glow.h"

#include <ostream>
#include <string>

#include "ui/kit/kit_fixture.h"
#include "ui/style/palette.h"

namespace tovira {
namespace {

using namespace kit;

// The radius and the downward offset expected for one scheme and size; the sideways offset is 0 in
// all cases.
struct GlowCase {
    const char* name;
    ColorScheme scheme;
    bool small;
    double radius;
    double y;
};

void PrintTo(const GlowCase& c, std::ostream* out) { *out << c.name; }

class RecordGlowTest : public kit::testing::KitTest, public ::testing::WithParamInterface<GlowCase> {};

TEST_P(RecordGlowTest, TakesItsShapeFromTheSchemeItIsDrawnIn) {
    const GlowCase& c = GetParam();
    EnvironmentValues environment;
    environment.colorScheme = c.scheme;
    show([&] { return RecordGlow{c.small}.body(Circle().fill(Palette::accent).frame(30, 30)); }, {400, 300},
         environment);
    const auto& list = tree->draw();
    // The group's start, the circle's fill and the group's end. A fourth command would mean that
    // the glow draws something of its own.
    ASSERT_EQ(list.size(), 3u);
    const auto& glow = std::get<draw::GroupBegin>(list.commands[0]);
    ASSERT_TRUE(glow.shadow);
    EXPECT_EQ(glow.shadow->color, Palette::recordGlow.resolved(c.scheme));
    // Compared with a small tolerance, since a radius such as 13.2 has no exact binary form.
    EXPECT_DOUBLE_EQ(glow.shadow->radius, c.radius);
    EXPECT_EQ(glow.shadow->x, 0);
    EXPECT_EQ(glow.shadow->y, c.y);
    // Beneath the content, which is drawn as it is.
    EXPECT_EQ(std::get<draw::Fill>(list.commands[1]).paint.color, Palette::accent.resolved(c.scheme));
}

// The small glow has 0.6 of the full radius: 13.2 of 22 and 6 of 10. Only the light one is offset,
// by 8 or by half of that.
INSTANTIATE_TEST_SUITE_P(Schemes, RecordGlowTest,
                         ::testing::Values(GlowCase{"darkSmall", ColorScheme::dark, true, 13.2, 0},
                                           GlowCase{"dark", ColorScheme::dark, false, 22, 0},
                                           GlowCase{"lightSmall", ColorScheme::light, true, 6, 4},
                                           GlowCase{"light", ColorScheme::light, false, 10, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

class RecordGlowSchemeTest : public kit::testing::KitTest {};

TEST_F(RecordGlowSchemeTest, FollowsASchemeForcedAroundIt) {
    // The scheme is set outside the glow and no environment is passed, so a radius of 22 instead
    // of the light 10 shows that the nearest scheme wins.
    show([] { return RecordGlow{false}.body(Circle().frame(30, 30)).colorScheme(ColorScheme::dark); });
    const auto& glow = std::get<draw::GroupBegin>(tree->draw().commands[0]);
    ASSERT_TRUE(glow.shadow);
    EXPECT_EQ(glow.shadow->radius, 22);
    EXPECT_EQ(glow.shadow->color, Palette::recordGlow.resolved(ColorScheme::dark));
}

}  // namespace
}  // namespace tovira
