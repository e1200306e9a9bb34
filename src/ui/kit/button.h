#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/kit/environment.h"
#include "ui/kit/menu.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// What a button style draws from: the label the button was given, whether
// the pointer holds it down, whether it is enabled, and its environment.
struct ButtonConfiguration {
    View label = {};
    bool isPressed = false;
    bool isEnabled = true;
    const EnvironmentValues& environment;
};

// The look of a button. The button takes clicks wherever its look draws, or
// in the look's `contentShape`.
class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;
    virtual View makeBody(const ButtonConfiguration& configuration) const = 0;
};

// The label as it is, dimmed while pressed or disabled.
class PlainButtonStyle final : public ButtonStyle {
public:
    View makeBody(const ButtonConfiguration& configuration) const override;
};

// A label without a bezel, in the tint colour; for icon buttons.
class BorderlessButtonStyle final : public ButtonStyle {
public:
    View makeBody(const ButtonConfiguration& configuration) const override;
};

// The desktop's push button: the label on a light bezel. Buttons use it
// unless a style is set.
class BorderedButtonStyle final : public ButtonStyle {
public:
    View makeBody(const ButtonConfiguration& configuration) const override;
};

// The default-action button: the label in white on the tint colour.
class BorderedProminentButtonStyle final : public ButtonStyle {
public:
    View makeBody(const ButtonConfiguration& configuration) const override;
};

View Button(View label, std::function<void()> action);
View Button(std::string title, std::function<void()> action);
// A button that opens `items` as a menu; styled by the button style.
View Menu(View label, std::vector<MenuItem> items);

}  // namespace tovira::kit
