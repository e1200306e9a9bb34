/*
 * Lists the shared styles as named views in a fixed order: buttons, glows, marks. Button styles go
 * through addButton, which adds three samples a call, so its eight calls give 24 and the whole
 * list holds 28. A new style appears only once styleSamples adds it.
 */
#include "ui/style/style_samples.h"

#include "ui/kit/button.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/text.h"
#include "ui/style/bubble_mark.h"
#include "ui/style/capsule_button_style.h"
#include "ui/style/card_button_style.h"
#include "ui/style/palette.h"
#include "ui/style/primary_button_style.h"
#include "ui/style/record_button_style.h"
#include "ui/style/record_glow.h"

namespace tovira {

namespace {

using namespace kit;

template <class Style>
void addButton(std::vector<StyleSample>& samples, const std::string& name, const Style& style,
               const std::string& label) {
    // These two states go through a real Button, with an action that does nothing, so only the
    // pressed look below needs a configuration made by hand.
    auto button = [&](bool enabled) { return Button(Text(label), [] {}).buttonStyle(style).disabled(!enabled); };
    samples.push_back({name, button(true)});
    samples.push_back({name + " disabled", button(false)});
    // A press lasts only while the pointer is down, so its look is made here
    // as the button makes it then.
    const EnvironmentValues environment;
    // Both flags are true: this is the pressed look of an enabled button.
    samples.push_back({name + " pressed", style.makeBody({Text(label), true, true, environment})});
}

}  // namespace

std::vector<StyleSample> styleSamples() {
    std::vector<StyleSample> samples;
    for (bool large : {false, true}) {
        const std::string option = large ? "large: true" : "large: false";
        addButton(samples, "RecordButtonStyle(" + option + ")", RecordButtonStyle(large), "Записати");
        // The same label is shown with and without a width, so the padded card and the fixed one
        // can be compared at each size.
        addButton(samples, "CardButtonStyle(width: none, " + option + ")", CardButtonStyle(std::nullopt, large),
                  "Завантажити");
        addButton(samples, "CardButtonStyle(width: 200, " + option + ")", CardButtonStyle(200, large),
                  "Завантажити");
    }
    addButton(samples, "PrimaryButtonStyle(height: 34)", PrimaryButtonStyle(34), "Продовжити");
    addButton(samples, "CapsuleButtonStyle(height: 30)", CapsuleButtonStyle(30), "Скасувати");

    for (bool small : {false, true}) {
        const double side = small ? 28 : 64;
        // The padding of 24 leaves room around the badge for the widest glow, whose radius is 22.
        samples.push_back({small ? "RecordGlow(small: true)" : "RecordGlow(small: false)",
                           RecordGlow{small}.body(Circle().fill(Palette::accent).frame(side, side)).padding(24)});
    }
    samples.push_back({"BubbleMark", View(BubbleMark{Palette::accent, Palette::onAccent}).frame(64, 64)});
    // The mark stays square here: the height of 48 decides, at a scale of 48 / 64 = 0.75.
    samples.push_back({"BubbleMark in a wide frame", View(BubbleMark{Palette::ink, Palette::paper}).frame(96, 48)});
    return samples;
}

}  // namespace tovira
