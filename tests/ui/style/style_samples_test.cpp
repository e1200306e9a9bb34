/*
 * Draws each style sample in both schemes and expects a non-empty drawing, while checking that
 * sample names are unique.
 */
#include "ui/style/style_samples.h"

#include <set>
#include <string>

#include "ui/kit/kit_fixture.h"

namespace tovira {
namespace {

using namespace kit;

class StyleSamplesTest : public kit::testing::KitTest {};

TEST_F(StyleSamplesTest, EverySampleDrawsInBothSchemes) {
    std::set<std::string> names;
    for (const StyleSample& sample : styleSamples()) {
        SCOPED_TRACE(sample.name);
        // insert reports false for a name already seen. The gallery tool builds file names from
        // these, so a repeated name would overwrite a picture.
        EXPECT_TRUE(names.insert(sample.name).second) << "named once";
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            EnvironmentValues environment;
            environment.colorScheme = scheme;
            show([&] { return sample.view; }, {400, 300}, environment);
            EXPECT_FALSE(tree->draw().commands.empty());
        }
    }
    // Fixes how options and states are spelled in a name.
    EXPECT_TRUE(names.contains("RecordButtonStyle(large: true) pressed"));
    EXPECT_TRUE(names.contains("CardButtonStyle(width: 200, large: false) disabled"));
}

}  // namespace
}  // namespace tovira
