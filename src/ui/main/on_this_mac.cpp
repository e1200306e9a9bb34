/*
 * Draws a card with a lock, a fixed bold line and, beneath it, the `status` text the caller
 * supplies.
 */
#include "ui/main/on_this_mac.h"

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

View OnThisMac::body() const {
    // Digits of equal width keep the status from shifting as its numbers change. Combining the
    // children lets assistive technology meet the card as one element.
    return HStack({.spacing = 8},
                  {
                      Image("lock").font(Font::system(14, Font::medium)).foreground(Palette::ink),
                      VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                             {
                                 Text(localized("Усе на цьому Mac")).bold().foreground(Palette::ink),
                                 Text(status).foreground(Palette::inkSecondary).monospacedDigit(),
                             })
                          .font(Font::system(12)),
                      Spacer(),
                  })
        .padding(10)
        .background(RoundedRectangle(11).fill(Palette::card.opacity(0.7)))
        .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace tovira
