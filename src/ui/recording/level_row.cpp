/*
 * Lays out a title beside a bar filled in proportion to the level.
 */
#include "ui/recording/level_row.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

// The cast drops the fraction, so 0.558 reads as "55%".
std::string levelPercentText(float level) { return std::to_string(static_cast<int>(level * 100)) + "%"; }

View LevelRow::body() const {
    // The fill needs the width the layout grants: level 0.25 in a bar 200 wide fills 50. The level
    // is not clamped here, so callers keep it within 0 to 1.
    View bar = GeometryReader([level = level, color = color](Size size) {
        return ZStack({.alignment = Alignment::leading()},
                      {Capsule().fill(Palette::track), Capsule().fill(color).frame(size.width * level, size.height)});
    });
    return HStack({.spacing = 12},
                  {Text(title)
                       .font(Font::system(13))
                       .foreground(Palette::inkSecondary)
                       .frame({.width = 120, .alignment = Alignment::leading()}),
                   bar.frame({.height = 8}).animation(Animation::linear(0.1), Key(static_cast<double>(level)))})
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(title)
        .accessibilityValue(levelPercentText(level));
}

}  // namespace tovira
