#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/accessibility.h"
#include "ui/kit/alignment.h"
#include "ui/kit/animation.h"
#include "ui/kit/color.h"
#include "ui/kit/environment.h"
#include "ui/kit/font.h"
#include "ui/kit/geometry.h"
#include "ui/kit/input_event.h"
#include "ui/kit/key.h"
#include "ui/kit/paint.h"
#include "ui/kit/state.h"
#include "ui/kit/transition.h"

namespace tovira::kit {

class Node;
class Shape;
class View;
class ViewContext;
class TaskScope;
struct MenuItem;
struct Alert;

// A view type of the application: a plain value with a `body` that returns
// the view it is made of. The body may take a ViewContext for view state,
// the environment and observed model objects.
template <class T>
concept Component = std::copy_constructible<T> && (requires(const T& value) {
    { value.body() } -> std::convertible_to<View>;
} || requires(const T& value, ViewContext& context) {
    { value.body(context) } -> std::convertible_to<View>;
});

// Sizes a frame may give; unset lengths leave the child's choice. A fixed
// `width` or `height` takes that length; the minimum, ideal and maximum make
// a flexible frame (use `infinity` to take all offered space).
struct FrameOptions {
    std::optional<double> width = std::nullopt;
    std::optional<double> height = std::nullopt;
    std::optional<double> minWidth = std::nullopt;
    std::optional<double> idealWidth = std::nullopt;
    std::optional<double> maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt;
    std::optional<double> idealHeight = std::nullopt;
    std::optional<double> maxHeight = std::nullopt;
    Alignment alignment = Alignment::center();
};

struct Shadow {
    Color color = Color::black().opacity(0.33);
    double radius = 0;
    double x = 0;
    double y = 0;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

enum class ContentMode { fit, fill };
enum class Edge { top, leading, bottom, trailing };

// A view: an immutable value describing a tree of views. Views are cheap to
// copy (they share their nodes). Every modifier returns a new view that
// wraps this one, so modifiers apply from the inside out, as they read.
class View {
public:
    // Nothing: takes no space and draws nothing.
    View();
    explicit View(std::shared_ptr<const Node> node);
    // A view of the application's own type.
    template <Component T>
    View(T component);

    const std::shared_ptr<const Node>& node() const { return node_; }
    bool isEmpty() const;

    // Layout.
    View padding(double length) const;
    View padding(Edges edges, double length) const;
    View padding(EdgeInsets insets) const;
    View frame(double width, double height, Alignment alignment = Alignment::center()) const;
    View frame(const FrameOptions& options) const;
    // Proposes no length on the given axes, so the view takes its ideal size.
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View aspectRatio(double ratio, ContentMode mode = ContentMode::fit) const;
    // Overrides a vertical guide of this view, as a function of its size.
    View alignmentGuide(VerticalAlignment guide, std::function<double(Size)> value) const;
    View background(const View& view, Alignment alignment = Alignment::center()) const;
    View background(const Paint& paint) const;
    View overlay(const View& view, Alignment alignment = Alignment::center()) const;
    // Places `inset` at an edge and this view in the space left.
    View safeAreaInset(Edge edge, const View& inset, double spacing = 0) const;

    // Drawing.
    View opacity(double opacity) const;
    View scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const;
    View scaleEffect(double x, double y, UnitPoint anchor = UnitPoint::center()) const;
    View offset(double x, double y) const;
    View rotationEffect(double radians, UnitPoint anchor = UnitPoint::center()) const;
    View shadow(const Shadow& shadow) const;
    View shadow(Color color, double radius, double x = 0, double y = 0) const;
    View clipShape(const Shape& shape) const;
    View clipped() const;
    // Shows only what lies under the shapes of `mask`, laid out over this view.
    View mask(const View& mask, Alignment alignment = Alignment::center()) const;

    // Environment.
    View colorScheme(ColorScheme scheme) const;
    View font(Font font) const;
    View fontWeight(Font::Weight weight) const;
    View foreground(const Paint& paint) const;
    View foreground(const Paint& primary, const Paint& secondary) const;
    View tint(Color color) const;
    View tracking(double tracking) const;
    View lineSpacing(double spacing) const;
    View monospacedDigit() const;
    View lineLimit(std::optional<int> lines) const;
    View multilineTextAlignment(TextAlignment alignment) const;
    View truncationMode(TruncationMode mode) const;
    View textCaseUppercased() const;
    // The user may select the texts inside and copy them, each text on its
    // own unless a group gathers them.
    View textSelection(bool enabled) const;
    // The selectable texts inside read as one block: a selection runs from
    // one into the next, in reading order, and selecting all takes them all.
    View textSelectionGroup() const;
    View imageScale(ImageScale scale) const;
    View controlSize(ControlSize size) const;
    View labelsHidden() const;
    View menuIndicatorHidden() const;
    View disabled(bool disabled) const;
    View pickerStyle(PickerStyle style) const;
    View textFieldStyle(TextFieldStyle style) const;
    template <class Style>
    View buttonStyle(Style style) const;
    template <class Style>
    View toggleStyle(Style style) const;
    template <class Style>
    View labelStyle(Style style) const;
    View environment(std::function<void(EnvironmentValues&)> change) const;

    // Interaction.
    View contentShape(const Shape& shape) const;
    View allowsHitTesting(bool enabled) const;
    // The tooltip; an empty text shows none, also over a tooltip further out.
    View help(std::string text) const;
    View contextMenu(std::vector<MenuItem> items) const;
    View onHover(std::function<void(bool)> action) const;
    View onDrag(DragGesture gesture) const;
    View keyboardShortcut(KeyboardShortcut shortcut) const;
    View focusable(bool focusable = true) const;
    View onMoveCommand(std::function<void(MoveDirection)> action) const;

    // Accessibility and finding views in tests.
    View accessibilityHidden(bool hidden = true) const;
    View accessibilityLabel(std::string label) const;
    View accessibilityValue(std::string value) const;
    View accessibilityAddTraits(AccessibilityTraits traits) const;
    View accessibilityElement(AccessibilityChildren children) const;
    View accessibilityAdjustable(std::function<void()> increment, std::function<void()> decrement) const;
    // Assistive technology's press of the element runs `action`.
    View accessibilityAction(std::function<void()> action) const;
    View identifier(std::string identifier) const;

    // Lifecycle.
    View onAppear(std::function<void()> action) const;
    View onDisappear(std::function<void()> action) const;
    // Runs `action` when `value` changes from one build to the next (and when
    // the view appears, with `initial`).
    View onChange(Key value, std::function<void()> action, bool initial = false) const;
    // Starts `work` when the view appears and again whenever `value` changes,
    // cancelling the previous run; the run is cancelled when the view goes.
    View task(Key value, std::function<void(TaskScope&)> work) const;
    View task(std::function<void(TaskScope&)> work) const;
    // Animates the changes inside this view in builds where `value` changed.
    View animation(Animation animation, Key value) const;
    View transition(Transition transition) const;
    // A new identity: when `key` changes the view is a new one and its
    // state, and the state of everything in it, starts anew.
    View id(Key key) const;
    // Presents `alert` while `isPresented` is true; every way of closing it
    // sets it false, after the chosen button's action.
    View alert(Binding<bool> isPresented, Alert alert) const;
    // The title of the window while this view is shown; one further in
    // wins over one further out, and the window's own stands without any.
    View navigationTitle(std::string title) const;

private:
    template <class Style, class Base>
    View styled(std::shared_ptr<const Base> EnvironmentValues::*member, Style style) const;

    std::shared_ptr<const Node> node_;
};

template <class Style, class Base>
View View::styled(std::shared_ptr<const Base> EnvironmentValues::*member, Style style) const {
    auto shared = std::make_shared<const Style>(std::move(style));
    return environment([member, shared](EnvironmentValues& values) { values.*member = shared; });
}

template <class Style>
View View::buttonStyle(Style style) const {
    return styled(&EnvironmentValues::buttonStyle, std::move(style));
}

template <class Style>
View View::toggleStyle(Style style) const {
    return styled(&EnvironmentValues::toggleStyle, std::move(style));
}

template <class Style>
View View::labelStyle(Style style) const {
    return styled(&EnvironmentValues::labelStyle, std::move(style));
}

}  // namespace tovira::kit

#include "ui/kit/component.h"
