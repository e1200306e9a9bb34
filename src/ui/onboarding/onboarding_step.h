#pragma once

#include <array>
#include <optional>
#include <string>

namespace tovira {

// The seven pages of the first-run window, by their raw values.
enum class OnboardingStep { welcome = 0, models, microphone, otherApps, check, dictation, done };

inline constexpr std::array<OnboardingStep, 7> allOnboardingSteps{
    OnboardingStep::welcome,   OnboardingStep::models, OnboardingStep::microphone, OnboardingStep::otherApps,
    OnboardingStep::check,     OnboardingStep::dictation, OnboardingStep::done};

inline int rawValue(OnboardingStep step) { return static_cast<int>(step); }
// None outside 0 to 6.
std::optional<OnboardingStep> onboardingStep(int rawValue);
// The step before; none for welcome.
std::optional<OnboardingStep> previous(OnboardingStep step);
// The step's name, as the step rail reads it out ("Вітання" … "Готово").
std::string stepName(OnboardingStep step);

}  // namespace tovira
