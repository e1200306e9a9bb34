/*
 * Turns raw numbers into steps, finds the step before and names each step for display.
 */
#include "ui/onboarding/onboarding_step.h"

#include "base/localized.h"

namespace tovira {

std::optional<OnboardingStep> onboardingStep(int rawValue) {
    // The cast checks nothing itself, so this range must grow with the enum.
    if (rawValue < 0 || rawValue > 6) return std::nullopt;
    return static_cast<OnboardingStep>(rawValue);
}

// Leaves the lower bound to onboardingStep(): welcome gives -1, which comes back as none.
std::optional<OnboardingStep> previous(OnboardingStep step) { return onboardingStep(rawValue(step) - 1); }

std::string stepName(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return localized("Вітання");
        case OnboardingStep::models: return localized("Моделі");
        case OnboardingStep::microphone: return localized("Мікрофон");
        case OnboardingStep::otherApps: return localized("Звук дзвінка");
        case OnboardingStep::check: return localized("Перевірка");
        case OnboardingStep::dictation: return localized("Диктування");
        case OnboardingStep::done: return localized("Готово");
    }
    return {};
}

}  // namespace tovira
