#pragma once

#include <cstdint>
#include <string>

#include "ui/kit/view.h"
#include "ui/onboarding/onboarding_action.h"
#include "ui/onboarding/onboarding_state.h"

namespace tovira {

// The text column of the first-run page: for the current step a heading,
// a paragraph and the notes, status lines and buttons that follow from the
// state. It keeps nothing and sends actions only.
struct OnboardingWords {
    OnboardingState state;
    OnboardingAct act;

    kit::View body() const;

    // The whole gigabytes of the models paragraph, at least 1.
    static std::int64_t gigabytes(std::int64_t bytes);
    // The done step's paragraph.
    static std::string donePlan(const OnboardingState& state);

private:
    kit::View welcome() const;
    kit::View models() const;
    kit::View microphone() const;
    kit::View otherApps() const;
    kit::View check() const;
    kit::View dictation() const;
    kit::View done() const;
};

}  // namespace tovira
