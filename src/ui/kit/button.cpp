/*
 * Turns labels, actions and menu items into clickable views, keeping behaviour in a node and looks
 * in a style. While building, the node hands its label, its pressed and enabled flags and the
 * environment to the style found in that environment, which returns the views to show. A click
 * comes in through `activate`, which runs the action or has the interaction context show the menu.
 */
#include "ui/kit/button.h"

#include "ui/kit/image.h"
#include "ui/kit/interaction_context.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/stack.h"
#include "ui/kit/styled_control.h"
#include "ui/kit/text.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

const ButtonStyle& styleOf(const EnvironmentValues& environment) {
    // Static because the function returns a reference, which would dangle if the fallback were an
    // ordinary local.
    static const BorderedButtonStyle automatic;
    return environment.buttonStyle ? *environment.buttonStyle : automatic;
}

class ButtonNode : public StyledControlNode {
public:
    ButtonNode(View label, std::function<void()> action) : label_(std::move(label)), action_(std::move(action)) {}

    bool isInteractive() const override { return true; }
    bool tracksPress() const override { return true; }

    void activate(Element& element, Point, InteractionContext&) const override {
        // Calling an empty `std::function` throws, so a button made without an action has to be
        // caught here.
        if (element.isEnabled() && action_) action_();
    }

    std::string_view kindName() const override { return "button"; }

protected:
    View makeBody(Element& element, BuildContext& context) const override {
        const EnvironmentValues& env = *element.environment;
        // Or-ed in, so traits already set on the element stay.
        element.attrs().accessibility.traits = element.attrs().accessibility.traits | AccessibilityTraits::button;
        // `label` is virtual, which is how a menu gets its indicator into whatever style draws it.
        // The pressed flag is read at build time, so a change shows only after the body is built
        // again.
        return styleOf(env).makeBody({label(env), context.core().isPressed(element.id), env.isEnabled, env});
    }

    virtual View label(const EnvironmentValues&) const { return label_; }

    View label_;
    std::function<void()> action_;
};

class MenuNode final : public ButtonNode {
public:
    // The base gets an empty action because the override of `activate` here doesn't use it.
    MenuNode(View label, std::vector<MenuItem> items) : ButtonNode(std::move(label), {}), items_(std::move(items)) {}

    void activate(Element& element, Point, InteractionContext& context) const override {
        if (element.isEnabled()) context.showMenu(element, items_);
    }

    std::string_view kindName() const override { return "menu"; }

protected:
    View label(const EnvironmentValues& env) const override {
        if (env.menuIndicatorHidden) return label_;
        return HStack({.spacing = 4}, {label_, Image("chevron.down").imageScale(ImageScale::small)});
    }

private:
    std::vector<MenuItem> items_;
};

}  // namespace

View PlainButtonStyle::makeBody(const ButtonConfiguration& c) const {
    // Disabled is tested before pressed, so a button that is both gets 0.5, not 0.7.
    return c.label.opacity(!c.isEnabled ? 0.5 : c.isPressed ? 0.7 : 1);
}

View BorderlessButtonStyle::makeBody(const ButtonConfiguration& c) const {
    return c.label.foreground(Paint::tint()).opacity(!c.isEnabled ? 0.5 : c.isPressed ? 0.6 : 1);
}

View BorderedButtonStyle::makeBody(const ButtonConfiguration& c) const {
    const bool small = c.environment.controlSize == ControlSize::small;
    const Color bezel = c.isPressed ? Color::controlFill().opacity(2.2) : Color::controlFill().opacity(1.4);
    // Padding and minimum height come before the background so that the bezel surrounds them too.
    // The content shape repeats the bezel's radius, 4 when small and 6 otherwise, so change both
    // together.
    return c.label.padding(Edges::horizontal, small ? 8 : 10)
        .frame({.minHeight = small ? 20.0 : 24.0})
        .background(RoundedRectangle(small ? 4 : 6).fill(bezel))
        .contentShape(Shape::roundedRectangle(small ? 4 : 6))
        .opacity(c.isEnabled ? 1 : 0.5);
}

View BorderedProminentButtonStyle::makeBody(const ButtonConfiguration& c) const {
    const bool small = c.environment.controlSize == ControlSize::small;
    // The bezel keeps its tint when pressed; the press shows as 0.8 opacity over the whole button.
    return c.label.foreground(Color::white())
        .padding(Edges::horizontal, small ? 8 : 10)
        .frame({.minHeight = small ? 20.0 : 24.0})
        .background(RoundedRectangle(small ? 4 : 6).fill(Paint::tint()))
        .contentShape(Shape::roundedRectangle(small ? 4 : 6))
        .opacity(!c.isEnabled ? 0.5 : c.isPressed ? 0.8 : 1);
}

View Button(View label, std::function<void()> action) {
    return View(std::make_shared<ButtonNode>(std::move(label), std::move(action)));
}

View Button(std::string title, std::function<void()> action) {
    return Button(Text(std::move(title)), std::move(action));
}

View Menu(View label, std::vector<MenuItem> items) {
    return View(std::make_shared<MenuNode>(std::move(label), std::move(items)));
}

}  // namespace tovira::kit
