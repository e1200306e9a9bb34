/*
 * Stamps a new state with the current time and the permission's name, and tells when the models
 * count as ready.
 */
#include "ui/onboarding/onboarding_state.h"

#include "base/clock.h"
#include "base/localized.h"

namespace tovira {

OnboardingState::OnboardingState() : now(SystemClock().now()) { dictation.permissionName = accessibilityPaneName(); }

bool OnboardingState::modelsReady() const {
    return speech && speech->isReady && (!summary || summary->isReady);
}

std::string accessibilityPaneName() { return localized("Доступність"); }


}  // namespace tovira
