/*
 * Draws the first-run page from one OnboardingState and reports presses only through `act`. body()
 * stacks the counter, the wave, the two columns and the bottom bar, and the bottom bar asks
 * primaryButton() for its title and action. primaryButton() holds the forward route, Back follows
 * previous(), and a rail dot can ask for any step. The step's raw value feeds the counter, the
 * wave, the rail colours and the animation keys, so all of them depend on the order of the enum.
 */
#include "ui/onboarding/onboarding_page.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/onboarding/onboarding_button_styles.h"
#include "ui/onboarding/onboarding_cards.h"
#include "ui/onboarding/onboarding_picture.h"
#include "ui/onboarding/onboarding_words.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;
using Status = RecordingPermissions::Status;
using Case = OnboardingAction::Case;

// Chooses by step first, then by the permission or test state within it. A denied permission does
// not stop the user: the title changes to "Пізніше" and the action still leads on.
PrimaryButton primaryButton(const OnboardingState& state) {
    using Step = OnboardingStep;
    const auto go = [](Step step) { return std::optional(OnboardingAction::go(step)); };
    switch (state.step) {
        case Step::welcome: return {localized("Почати"), go(Step::models)};
        case Step::models: return {localized("Далі"), go(Step::microphone)};
        case Step::microphone:
            if (state.microphone == Status::allowed) return {localized("Далі"), go(Step::otherApps)};
            if (state.microphone == Status::denied) return {localized("Пізніше"), go(Step::otherApps)};
            return {localized("Продовжити"), OnboardingAction::of(Case::askMicrophone)};
        case Step::otherApps:
            if (state.otherApps == Status::notAsked) return {localized("Продовжити"), OnboardingAction::of(Case::askOtherApps)};
            if (state.otherApps == Status::denied) return {localized("Пізніше"), go(Step::check)};
            return {localized("Далі"), go(Step::check)};
        case Step::check:
            // The order of these checks matters: a running test wins and leaves the button without
            // an action, and a finished one leads on instead of recording again. Where no test can
            // be made, the step can simply be passed.
            if (state.test.isRunning) return {localized("Записуємо…"), std::nullopt};
            if (state.testDone) return {localized("Далі"), go(Step::dictation)};
            if (state.canTest) return {localized("Записати 5 с"), OnboardingAction::of(Case::recordTest)};
            return {localized("Далі"), go(Step::dictation)};
        case Step::dictation:
            return {localized(state.dictation.isEnabled ? "Далі" : "Не зараз"), go(Step::done)};
        case Step::done: return {localized("Відкрити Tovira"), OnboardingAction::of(Case::finish)};
    }
    return {};
}

// Raw values start at 0, so welcome reads 1 and done reads 7. The total is written into the text
// and again as 7.0 in body(), so a new step has to change both.
std::string OnboardingPage::counterText(OnboardingStep step) { return localized("Крок %lld з 7", rawValue(step) + 1); }

std::string OnboardingPage::dotLabel(OnboardingStep step) {
    return localized("Крок %lld: %@", rawValue(step) + 1, stepName(step));
}

View OnboardingPage::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    const int n = rawValue(state.step) + 1;

    View counter = Text(counterText(state.step))
                       .font(Font::system(12, Font::medium))
                       .foreground(Palette::inkSecondary)
                       .frame({.maxWidth = infinity, .alignment = Alignment::trailing()})
                       .padding(Edges::horizontal, 14)
                       .frame({.height = 38});
    // Dividing by 7.0 keeps the fraction: welcome gives about 0.14 and done gives 1. Whole-number
    // division would stay at 0 until the last step.
    View wave = View(WaveProgress{n / 7.0}).frame({.height = 16, .maxWidth = infinity}).accessibilityHidden();
    if (!reduceMotion) wave = wave.animation(Animation::easeInOut(0.6), rawValue(state.step));

    const ShapeView panel = RoundedRectangle(14);
    // The padding of 20 comes before the frame, so it is part of the 330 and leaves 290 for the
    // picture. The last padding comes after the background and stays unpainted.
    View picture = View(OnboardingPicture{state, tryField})
                       .padding(20)
                       .frame({.width = 330, .maxHeight = infinity})
                       .background(panel.fill(Palette::onboardingRail))
                       .clipShape(panel)
                       .padding(EdgeInsets{.top = 10, .leading = 22});
    View words = View(OnboardingWords{state, act})
                     .padding(EdgeInsets{.top = 30, .leading = 34, .bottom = 0, .trailing = 34})
                     .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    View columns = HStack({.alignment = VerticalAlignment::top, .spacing = 0}, {picture, words})
                       .frame({.maxWidth = infinity, .maxHeight = infinity});

    // The fixed rows take 38, 16 and 74 of the 540 points, which leaves 412 for the columns.
    return VStack({.spacing = 0}, {counter, wave, columns, bottomBar(reduceMotion)})
        .frame(width, height)
        .foreground(Palette::ink)
        .background(ColorView(Palette::paper));
}

View OnboardingPage::rail(bool reduceMotion) const {
    std::vector<View> dots;
    for (const OnboardingStep step : allOnboardingSteps) {
        const Color color = step == state.step               ? Palette::accent
                            : rawValue(step) < rawValue(state.step) ? Palette::inkSecondary
                                                                    : Palette::hairline;
        // The handler gets its own copies of `act` and the step, so it does not need this page
        // object to exist when the dot is pressed.
        auto act = this->act;
        // The circle is 8 points wide, but the rectangular content shape lets the whole 14-point
        // square take the click.
        View dot = Button(Circle().fill(color).frame(8, 8).frame(14, 14).contentShape(Shape::rectangle()),
                          [act, step] { act(OnboardingAction::go(step)); })
                       .buttonStyle(PlainButtonStyle())
                       .accessibilityLabel(dotLabel(step));
        if (step == state.step) dot = dot.accessibilityAddTraits(AccessibilityTraits::selected);
        dots.push_back(dot);
    }
    View row = HStack({.spacing = 0}, std::move(dots)).padding(Edges::leading, 1);
    return reduceMotion ? row : row.animation(Animation::easeInOut(0.3), rawValue(state.step));
}

View OnboardingPage::bottomBar(bool reduceMotion) const {
    // Empty views keep the places of what a step leaves out, so the buttons
    // keep their identities (and the keyboard focus) from step to step.
    std::vector<View> items;
    if (state.step != OnboardingStep::welcome) {
        // Rounding down keeps 100 for full progress: 0.996 gives 99. Readiness is passed
        // separately and not worked out from the percentage.
        items.push_back(ModelsPill{state.modelsProgress, static_cast<int>(std::floor(state.modelsProgress * 100)),
                                   state.modelsReady()});
    } else {
        items.push_back(View());
    }
    items.push_back(rail(reduceMotion));
    items.push_back(Spacer());
    auto act = this->act;
    if (auto back = previous(state.step)) {
        items.push_back(Button(Text(localized("Назад")), [act, step = *back] { act(OnboardingAction::go(step)); })
                            .buttonStyle(OnboardingGhostButtonStyle()));
    } else {
        items.push_back(View());
    }
    const PrimaryButton primary = primaryButton(state);
    // The button is also disabled while a permission request is open, so a second one cannot be
    // sent from here. The handler still checks the action before using it.
    items.push_back(Button(Text(primary.title),
                           [act, action = primary.action] {
                               if (action) act(*action);
                           })
                        .buttonStyle(OnboardingPrimaryButtonStyle())
                        .disabled(!primary.action || state.isAsking)
                        .keyboardShortcut(KeyboardShortcut::defaultAction()));
    return HStack({.spacing = 14}, std::move(items)).padding(Edges::horizontal, 24).frame({.height = 74});
}

}  // namespace tovira
