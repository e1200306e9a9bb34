#pragma once

#include <string>

#include "ui/kit/view.h"
#include "ui/onboarding/onboarding_state.h"

namespace tovira {

// The dictation step's picture: the dictation key, which sinks while the
// user holds the real one, and a notes card holding the try field.
struct DictationPicture {
    OnboardingState::Dictation dictation;
    kit::View tryField;
    bool reduceMotion = false;

    // The key's two labels and what assistive technology calls it.
    static std::string keySymbol(DictationKey key);
    static std::string keyName(DictationKey key);
    static std::string keyLabel(DictationKey key);

    std::vector<kit::View> items() const;
};

// The done step's picture: the desktop's top bar with our tray icon and
// its panel, and a caption that says where Tovira lives.
struct MenuBarPicture {
    OnboardingState state;
    std::string clock;

    static std::string caption(bool showsMenuBarIcon);

    std::vector<kit::View> items() const;
};

}  // namespace tovira
