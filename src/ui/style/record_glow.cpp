/*
 * Picks a shadow for the colour scheme and wraps the content in a component that applies it.
 */
#include "ui/style/record_glow.h"

#include <utility>

#include "ui/kit/component.h"
#include "ui/style/palette.h"

namespace tovira {

namespace {

// The scheme comes from the context passed to body, so the shadow is chosen here and not when
// RecordGlow::body makes the view.
struct Glowing {
    kit::View content;
    RecordGlow glow;

    kit::View body(kit::ViewContext& context) const {
        return content.shadow(glow.shadow(context.environment().colorScheme));
    }
};

}  // namespace

// Small radii are 0.6 of the full ones (22 to 13.2, 10 to 6), while the light look's drop halves
// from 8 to 4.
kit::Shadow RecordGlow::shadow(kit::ColorScheme scheme) const {
    if (scheme == kit::ColorScheme::dark) {
        return {.color = Palette::recordGlow, .radius = small ? 13.2 : 22, .x = 0, .y = 0};
    }
    return {.color = Palette::recordGlow, .radius = small ? 6.0 : 10.0, .x = 0, .y = small ? 4.0 : 8.0};
}

kit::View RecordGlow::body(kit::View content) const { return kit::View(Glowing{std::move(content), *this}); }

}  // namespace tovira
