/*
 * Shows just the settings heading on a fixed 480 by 320 page, with no state or actions of its own.
 */
#include "app/placeholder_settings.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

View PlaceholderSettings::body() const {
    return VStack({.spacing = 10}, {Text("Налаштування").font(Font::system(17, Font::bold))})
        .padding(30)
        .frame(480, 320)
        .foreground(Palette::ink)
        .background(Palette::paper);
}

}  // namespace tovira
