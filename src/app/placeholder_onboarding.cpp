/*
 * Shows a greeting with one button that records the first run as finished and moves on to the main
 * window.
 */
#include "app/placeholder_onboarding.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"
#include "ui/style/primary_button_style.h"

namespace tovira {

using namespace kit;

View PlaceholderOnboarding::body(ViewContext& context) const {
    const EnvironmentValues& environment = context.environment();
    // The button's action can run after this view value is gone, so it holds the address of the
    // defaults and copies of the window functions, not `this`.
    Defaults* settings = &defaults;
    auto finish = [settings, open = environment.openWindow, dismiss = environment.dismissWindow] {
        settings->set("onboardingDone", Json(true));
        settings->set("recordingSetupShown", Json(true));
        if (open) open("main");
        if (dismiss) dismiss("onboarding");
    };
    return VStack({.spacing = 24},
                  {kit::Text("Знайомство з Tovira").font(Font::system(22, Font::bold)),
                   Button("Почати", finish).buttonStyle(PrimaryButtonStyle(36)).frame({.width = 160})})
        .padding(40)
        .frame(560, 420)
        .foreground(Palette::ink)
        .background(Palette::paper);
}

}  // namespace tovira
