/*
 * Draws an on/off control by handing a style the label, the current value and a closure that flips
 * the binding. A build takes the style from the environment, or the switch when none is set, and
 * the value is read afresh each time. Activation writes the opposite value through the same
 * binding.
 */
#include "ui/kit/toggle.h"

#include "ui/kit/interaction_context.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/stack.h"
#include "ui/kit/styled_control.h"
#include "ui/kit/text.h"

namespace tovira::kit {

namespace {

class ToggleNode final : public StyledControlNode {
public:
    ToggleNode(View label, Binding<bool> isOn) : label_(std::move(label)), isOn_(std::move(isOn)) {}

    bool isInteractive() const override { return true; }

    void activate(Element& element, Point, InteractionContext&) const override {
        if (element.isEnabled()) isOn_.set(!isOn_.get());
    }

    std::string_view kindName() const override { return "toggle"; }

protected:
    View makeBody(Element& element, BuildContext&) const override {
        static const SwitchToggleStyle automatic;
        const EnvironmentValues& env = *element.environment;
        const bool on = isOn_.get();
        auto& accessibility = element.attrs().accessibility;
        accessibility.traits = accessibility.traits | AccessibilityTraits::toggle;
        // A value already on the element is kept; otherwise the state is reported as "1" or "0".
        if (!accessibility.value) accessibility.value = on ? "1" : "0";
        const ToggleStyle& style = env.toggleStyle ? *env.toggleStyle : automatic;
        // The closure holds its own copy of the binding, so it does not depend on this node
        // staying alive.
        auto binding = isOn_;
        return style.makeBody({label_, on, [binding] { binding.set(!binding.get()); }, env});
    }

private:
    View label_;
    Binding<bool> isOn_;
};

}  // namespace

View SwitchToggleStyle::makeBody(const ToggleConfiguration& c) const {
    const bool small = c.environment.controlSize == ControlSize::small;
    const double width = small ? 30 : 38;
    const double height = small ? 17 : 22;
    const Paint fill = c.isOn ? Paint::tint() : Paint(Color::controlFill().opacity(2));
    // Padding comes before the frame, so the circle is 4 smaller than the switch is high: 18 of
    // 22, or 13 of 17 when small. The square frame then moves between the ends by alignment alone,
    // travelling 38 - 22 = 16 at the regular size.
    View knob = Circle()
                    .fill(Color::white())
                    .shadow(Color::black().opacity(0.3), 1, 0, 1)
                    .padding(2)
                    .frame(height, height);
    View control = ZStack({.alignment = c.isOn ? Alignment::trailing() : Alignment::leading()},
                          {Capsule().fill(fill).frame(width, height), knob})
                       .opacity(c.environment.isEnabled ? 1 : 0.5);
    if (c.environment.labelsHidden) return control;
    return HStack({.spacing = 12}, {c.label, Spacer(0), control});
}

View Toggle(View label, Binding<bool> isOn) {
    return View(std::make_shared<ToggleNode>(std::move(label), std::move(isOn)));
}

View Toggle(std::string title, Binding<bool> isOn) { return Toggle(Text(std::move(title)), std::move(isOn)); }

}  // namespace tovira::kit
