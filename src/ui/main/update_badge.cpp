/*
 * Draws the sidebar-style notice that an update is available, as one button whose whole rounded
 * panel takes the click and calls `show`.
 */
#include "ui/main/update_badge.h"

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

View UpdateBadge::body() const {
    // The trailing Spacer stretches the row before the background is applied, so the tinted panel
    // fills the width instead of hugging the text. `version` takes the place of %@ in the second
    // line.
    View label = HStack({.spacing = 8},
                        {
                            Image("arrow.down.circle.fill")
                                .font(Font::system(15))
                                .foreground(Palette::onAccent, Palette::accent),
                            VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                                   {
                                       Text("Доступне оновлення").bold(),
                                       Text(localized("Tovira %@", version)).foreground(Palette::inkSecondary),
                                   })
                                .font(Font::system(12))
                                .foreground(Palette::ink),
                            Spacer(),
                        })
                     .padding(10)
                     .background(RoundedRectangle(11).fill(Palette::highlightSoft))
                     .contentShape(RoundedRectangle(11));
    // With no `show` set the button still draws, but a click does nothing.
    return Button(label, show ? show : [] {}).buttonStyle(PlainButtonStyle()).help("Показати оновлення");
}

}  // namespace tovira
