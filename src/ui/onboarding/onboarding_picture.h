#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "ui/kit/view.h"
#include "ui/onboarding/onboarding_state.h"

namespace tovira {

// The picture column of the first-run page: an illustration of every step
// that follows the live state. It keeps nothing and sends nothing.
struct OnboardingPicture {
    OnboardingState state;
    // The field the user tries dictation in, placed on the dictation step.
    kit::View tryField;

    kit::View body(kit::ViewContext& context) const;

    // The microphone level the rings show: none while the microphone is not allowed.
    double ringLevel() const;
    // The rings' opacity and scale for a level.
    static double ringOpacity(double base, double level) { return std::min(base + 0.5 * level, 1.0); }
    // The models step's speech-card note, if it has one.
    std::optional<std::string> speechNote() const;
    // Whether the other-applications check shows its real levels.
    bool othersCheckIsLive() const;
    // The lanes' time on the check step.
    std::string testTime() const;

private:
    std::vector<kit::View> welcome() const;
    std::vector<kit::View> models(bool reduceMotion) const;
    std::vector<kit::View> microphone(bool reduceMotion) const;
    std::vector<kit::View> otherApps(bool reduceMotion) const;
    std::vector<kit::View> check() const;
    kit::View transcript() const;
};

// The weekday and time of the done step's top bar ("Ср 14:05"), in the
// calendar's locale.
std::string menuBarClockText(Date now, const Calendar& calendar);

}  // namespace tovira
