#pragma once

#include "ui/kit/button.h"

namespace tovira {

// The filled main button of the bottom bar: at least 132 wide, 40 high.
class OnboardingPrimaryButtonStyle final : public kit::ButtonStyle {
public:
    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;
};

// The bordered buttons of the text column, regular (36 high) or small (34).
class OnboardingSecondaryButtonStyle final : public kit::ButtonStyle {
public:
    explicit OnboardingSecondaryButtonStyle(bool small = false) : small_(small) {}
    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;

private:
    bool small_;
};

// The borderless back button; never dimmed.
class OnboardingGhostButtonStyle final : public kit::ButtonStyle {
public:
    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;
};

}  // namespace tovira
