/*
 * Sets a title and detail against one trailing item, taken from the first case that applies, so a
 * granted permission hides its buttons even when actions are set.
 */
#include "ui/settings/permission_line.h"

#include "base/localized.h"
#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;
using kit::Text;

View PermissionLine::body() const {
    View trailing;
    if (allowed) {
        trailing = HStack({.spacing = 4}, {Image("checkmark.circle.fill").foreground(Color::systemGreen()),
                                           Text(localized("Дозволено")).foreground(Color::secondaryLabel())});
    } else if (ask) {
        // Wins over `open` when both are set.
        trailing = Button(localized("Дозволити"), *ask);
    } else if (open) {
        trailing = Button(localized("Відкрити налаштування"), *open);
    } else {
        // Shown as passed, like the title and detail, so the caller localizes all three.
        trailing = Text(unavailable).foreground(Color::secondaryLabel());
    }
    return HStack({VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                          {Text(title), Text(detail).foreground(Color::secondaryLabel()).fixedSize(false, true)}),
                   Spacer(12), trailing});
}

}  // namespace tovira
