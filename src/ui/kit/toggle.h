#pragma once

#include <functional>
#include <string>

#include "ui/kit/environment.h"
#include "ui/kit/state.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// What a toggle style draws from: the label, the bound value, the way to
// flip it, and the environment (enabled, reduce motion, colour scheme).
struct ToggleConfiguration {
    View label = {};
    bool isOn = false;
    std::function<void()> toggle = {};
    const EnvironmentValues& environment;
};

class ToggleStyle {
public:
    virtual ~ToggleStyle() = default;
    virtual View makeBody(const ToggleConfiguration& configuration) const = 0;
};

// The label, a flexible space and a switch; the tint fills the switch while on.
// Toggles use it unless a style is set.
class SwitchToggleStyle final : public ToggleStyle {
public:
    View makeBody(const ToggleConfiguration& configuration) const override;
};

// A control bound to a Boolean. Clicking it (or pressing it through
// assistive technology, which sees a toggle) flips the value.
View Toggle(View label, Binding<bool> isOn);
View Toggle(std::string title, Binding<bool> isOn);

}  // namespace tovira::kit
