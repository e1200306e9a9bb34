/*
 * Describes a request from the first-run views as a value, so a view needs just an OnboardingAct
 * to call and no access to the objects that do the work. The makers fill in the field their case
 * uses, and LiveOnboarding::Session::perform switches on kind to read it.
 */
#pragma once

#include <functional>

#include "audio/recording_permissions.h"
#include "ui/onboarding/onboarding_step.h"

namespace tovira {

// Everything the first-run window's views send back: one case, with the
// step, the permission or the switch's new value where the case has one.
struct OnboardingAction {
    enum class Case {
        go,
        openSettings,
        setOpensAtLogin,
        setMenuBarIcon,
        setOffersCalls,
        retryModels,
        askMicrophone,
        askOtherApps,
        checkOthers,
        recordTest,
        enableDictation,
        openAccessibility,
        openLoginItems,
        finish,
    };

    Case kind = Case::finish;
    OnboardingStep step = OnboardingStep::welcome;
    RecordingPermissions::Kind permission = RecordingPermissions::Kind::microphone;
    bool on = false;

    static OnboardingAction go(OnboardingStep step) { return {.kind = Case::go, .step = step}; }
    static OnboardingAction openSettings(RecordingPermissions::Kind kind) {
        return {.kind = Case::openSettings, .permission = kind};
    }
    static OnboardingAction setOpensAtLogin(bool on) { return {.kind = Case::setOpensAtLogin, .on = on}; }
    static OnboardingAction setMenuBarIcon(bool on) { return {.kind = Case::setMenuBarIcon, .on = on}; }
    static OnboardingAction setOffersCalls(bool on) { return {.kind = Case::setOffersCalls, .on = on}; }
    // For cases that carry no value. The other fields keep their defaults, so of(Case::go) would
    // mean the welcome step and of(Case::setMenuBarIcon) would mean off.
    static OnboardingAction of(Case kind) { return {.kind = kind}; }
};

using OnboardingAct = std::function<void(const OnboardingAction&)>;

}  // namespace tovira
