#pragma once

#include <optional>
#include <string>

#include "ui/kit/view.h"
#include "ui/onboarding/onboarding_action.h"
#include "ui/onboarding/onboarding_state.h"

namespace tovira {

// The primary button's title and action; no action shows it disabled.
struct PrimaryButton {
    std::string title;
    std::optional<OnboardingAction> action;
};

PrimaryButton primaryButton(const OnboardingState& state);

// The one page of the first-run window, 760 by 540: the step counter, the
// wave, the picture and text columns, and the bottom bar with the models
// pill, the step rail and the buttons. It keeps nothing and calls nothing
// but `act`.
struct OnboardingPage {
    OnboardingState state;
    kit::View tryField;
    OnboardingAct act;

    static constexpr double width = 760;
    static constexpr double height = 540;

    kit::View body(kit::ViewContext& context) const;

    // "Крок N з 7".
    static std::string counterText(OnboardingStep step);
    // The rail dot's label: "Крок N: name".
    static std::string dotLabel(OnboardingStep step);

private:
    kit::View bottomBar(bool reduceMotion) const;
    kit::View rail(bool reduceMotion) const;
};

}  // namespace tovira
