/*
 * Turns each modifier call into a new node that holds the view it was called on, which itself
 * stays unchanged. Layout and drawing modifiers create nodes of their own kind. Inherited settings
 * become functions that change the environment in the content's build scope, while properties of a
 * single element become functions that fill in its attributes. These functions do not run at the
 * call: they stay in the nodes until a build applies them. Identity, animation and selection
 * groups derive their keys from the build scope, so they depend on where the view stands in the
 * tree.
 */
#include "ui/kit/view.h"

#include "ui/kit/alert.h"
#include "ui/kit/build_context.h"
#include "ui/kit/effect_modifiers.h"
#include "ui/kit/layout_modifiers.h"
#include "ui/kit/menu.h"
#include "ui/kit/shape_view.h"
#include "ui/kit/task_scope.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

// Salts keep numbers derived from one place apart: without them an explicit id, an animation's
// stored value and a selection group could end up under the same key.
constexpr std::uint64_t idSalt = 0x7f4a7c159e3779b9ULL;
constexpr std::uint64_t animationSalt = 0x3c6ef372fe94f82bULL;

// Passes changed environment values down to its content. The change is applied on top of the
// inherited values and the scope is pointed at the result, so with nested modifiers the inner one
// runs later and has the last word.
class EnvironmentNode final : public TransparentModifierNode {
public:
    EnvironmentNode(View content, std::function<void(EnvironmentValues&)> change)
        : TransparentModifierNode(std::move(content)), change_(std::move(change)) {}

protected:
    void adjust(BuildContext& context, BuildScope& scope) const override {
        scope.environment = context.environment(*scope.environment, change_);
    }

private:
    std::function<void(EnvironmentValues&)> change_;
};

// Marks the texts inside as belonging together by giving them one group number through the
// environment. A group nested inside another replaces the number for its own content, so its texts
// leave the outer group.
class TextSelectionGroupNode final : public TransparentModifierNode {
public:
    explicit TextSelectionGroupNode(View content) : TransparentModifierNode(std::move(content)) {}

protected:
    void adjust(BuildContext& context, BuildScope& scope) const override {
        // The group is the place it is built at, so it keeps its identity
        // from one build to the next.
        const std::uint64_t group = Key::mix(scope.id(), groupSalt);
        // The lambda captures the finished number, not the scope, which is itself being changed by
        // this assignment.
        scope.environment = context.environment(
            *scope.environment, [group](EnvironmentValues& values) { values.textSelectionGroup = group; });
    }

private:
    static constexpr std::uint64_t groupSalt = 0x5be0cd19137e2179ULL;
};

// Writes to the element its content produced instead of to the scope, so the change is made to
// that element's attributes and is not inherited through the environment.
class AttributeNode final : public TransparentModifierNode {
public:
    AttributeNode(View content, std::function<void(Attributes&)> change)
        : TransparentModifierNode(std::move(content)), change_(std::move(change)) {}

protected:
    void attach(Element& element) const override { change_(element.attrs()); }

private:
    std::function<void(Attributes&)> change_;
};

// Gives its content an identity that includes the key. It overrides `build` instead of `adjust`
// because it needs the element afterwards, to register it under the key.
class IdNode final : public TransparentModifierNode {
public:
    IdNode(View content, Key key) : TransparentModifierNode(std::move(content)), key_(key) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override {
        // The change is made to a copy because the caller's scope is const and must keep its path
        // for whatever else is built from it.
        BuildScope keyed = scope;
        // The key is mixed into the surrounding path, not used in its place, so equal keys under
        // different parents still give different paths. Anything below that derives its id from
        // this path gets a new one when the key changes.
        keyed.path = Key::mix(scope.path, key_.hash() ^ idSalt);
        // Depth counted outside the keyed view is not carried into it; counting starts again from
        // the new path.
        keyed.depth = 0;
        Element* element = context.build(content_, keyed);
        // A build may yield no element, for instance for an empty view, and then there is nothing
        // to register.
        if (element) context.core().registerExplicitId(key_, *element);
        return element;
    }

private:
    Key key_;
};

// Sets the transaction for its content only in builds where the watched value differs from the one
// remembered for this place.
class AnimationNode final : public TransparentModifierNode {
public:
    AnimationNode(View content, Animation animation, Key value)
        : TransparentModifierNode(std::move(content)), animation_(animation), value_(value) {}

protected:
    void adjust(BuildContext& context, BuildScope& scope) const override {
        // The remembered value is stored under the place's id, so it outlives this node, which is
        // made anew whenever the view is described again. When nothing changed the scope is left
        // alone, and a transaction set further out still applies.
        if (context.core().animationValueChanged(Key::mix(scope.id(), animationSalt), value_)) {
            scope.transaction = animation_;
        }
    }

private:
    Animation animation_;
    Key value_;
};

}  // namespace

View::View() = default;

View::View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

// Only a view without a node is empty. `View().padding(4)` is not, since it has a padding node
// around nothing.
bool View::isEmpty() const { return node_ == nullptr; }

View View::padding(double length) const { return padding(Edges::all, length); }

// The overloads narrow down to the insets one, so `padding(8)` goes through all edges and still
// adds a single node.
View View::padding(Edges edges, double length) const { return padding(EdgeInsets::on(edges, length)); }

View View::padding(EdgeInsets insets) const { return View(std::make_shared<PaddingNode>(*this, insets)); }

View View::frame(double width, double height, Alignment alignment) const {
    FrameOptions options;
    options.width = width;
    options.height = height;
    options.alignment = alignment;
    return frame(options);
}

View View::frame(const FrameOptions& options) const { return View(std::make_shared<FrameNode>(*this, options)); }

View View::fixedSize(bool horizontal, bool vertical) const {
    return View(std::make_shared<FixedSizeNode>(*this, horizontal, vertical));
}

View View::aspectRatio(double ratio, ContentMode mode) const {
    return View(std::make_shared<AspectRatioNode>(*this, ratio, mode));
}

View View::alignmentGuide(VerticalAlignment guide, std::function<double(Size)> value) const {
    return View(std::make_shared<AlignmentGuideNode>(*this, guide, std::move(value)));
}

// Background and overlay share one node type; the last argument tells whether the other view lies
// in front of this one.
View View::background(const View& view, Alignment alignment) const {
    return View(std::make_shared<LayerNode>(*this, view, alignment, false));
}

View View::background(const Paint& paint) const { return background(Rectangle().fill(paint)); }

View View::overlay(const View& view, Alignment alignment) const {
    return View(std::make_shared<LayerNode>(*this, view, alignment, true));
}

View View::safeAreaInset(Edge edge, const View& inset, double spacing) const {
    return View(std::make_shared<SafeAreaInsetNode>(*this, edge, inset, spacing));
}

View View::opacity(double opacity) const { return View(std::make_shared<OpacityNode>(*this, opacity)); }

View View::scaleEffect(double scale, UnitPoint anchor) const { return scaleEffect(scale, scale, anchor); }

// Scale, offset and rotation share one node type, and its two numbers mean factors, distances or,
// for rotation, radians followed by an unused 0.
View View::scaleEffect(double x, double y, UnitPoint anchor) const {
    return View(std::make_shared<TransformNode>(*this, TransformNode::Kind::scale, x, y, anchor));
}

View View::offset(double x, double y) const {
    return View(std::make_shared<TransformNode>(*this, TransformNode::Kind::offset, x, y, UnitPoint::center()));
}

View View::rotationEffect(double radians, UnitPoint anchor) const {
    return View(std::make_shared<TransformNode>(*this, TransformNode::Kind::rotation, radians, 0, anchor));
}

View View::shadow(const Shadow& shadow) const { return View(std::make_shared<ShadowNode>(*this, shadow)); }

View View::shadow(Color color, double radius, double x, double y) const {
    return shadow(Shadow{color, radius, x, y});
}

View View::clipShape(const Shape& shape) const { return View(std::make_shared<ClipNode>(*this, shape)); }

View View::clipped() const { return clipShape(Shape::rectangle()); }

View View::mask(const View& mask, Alignment alignment) const {
    return View(std::make_shared<MaskNode>(*this, mask, alignment));
}

// The settings below are all built on this. `change` receives the inherited values and should
// touch only the fields it is about, since the rest pass through to the content.
View View::environment(std::function<void(EnvironmentValues&)> change) const {
    return View(std::make_shared<EnvironmentNode>(*this, std::move(change)));
}

View View::colorScheme(ColorScheme scheme) const {
    return environment([scheme](EnvironmentValues& values) { values.colorScheme = scheme; });
}

View View::font(Font font) const {
    return environment([font](EnvironmentValues& values) { values.text.font = font; });
}

// Reweights the font inherited at this point. With `v.fontWeight(w).font(f)` the content gets `f`
// in weight `w`; with `v.font(f).fontWeight(w)` the inner font replaces the reweighted one and `w`
// is lost.
View View::fontWeight(Font::Weight weight) const {
    return environment([weight](EnvironmentValues& values) { values.text.font = values.text.font.weight(weight); });
}

// Leaves the secondary paint as inherited; the overload with two paints replaces both.
View View::foreground(const Paint& paint) const {
    return environment([paint](EnvironmentValues& values) { values.foreground = paint; });
}

View View::foreground(const Paint& primary, const Paint& secondary) const {
    return environment([primary, secondary](EnvironmentValues& values) {
        values.foreground = primary;
        values.secondaryForeground = secondary;
    });
}

View View::tint(Color color) const {
    return environment([color](EnvironmentValues& values) { values.tint = color; });
}

View View::tracking(double tracking) const {
    return environment([tracking](EnvironmentValues& values) { values.text.tracking = tracking; });
}

View View::lineSpacing(double spacing) const {
    return environment([spacing](EnvironmentValues& values) { values.text.lineSpacing = spacing; });
}

View View::monospacedDigit() const {
    return environment([](EnvironmentValues& values) { values.text.monospacedDigits = true; });
}

// Passing `std::nullopt` lifts a limit set further out.
View View::lineLimit(std::optional<int> lines) const {
    return environment([lines](EnvironmentValues& values) { values.text.lineLimit = lines; });
}

View View::multilineTextAlignment(TextAlignment alignment) const {
    return environment([alignment](EnvironmentValues& values) { values.text.alignment = alignment; });
}

View View::truncationMode(TruncationMode mode) const {
    return environment([mode](EnvironmentValues& values) { values.text.truncation = mode; });
}

// There is no argument to turn this off again; a view inside can do so through `environment()`.
View View::textCaseUppercased() const {
    return environment([](EnvironmentValues& values) { values.text.uppercased = true; });
}

View View::textSelection(bool enabled) const {
    return environment([enabled](EnvironmentValues& values) { values.textSelectable = enabled; });
}

View View::textSelectionGroup() const { return View(std::make_shared<TextSelectionGroupNode>(*this)); }

View View::imageScale(ImageScale scale) const {
    return environment([scale](EnvironmentValues& values) { values.text.imageScale = scale; });
}

View View::controlSize(ControlSize size) const {
    return environment([size](EnvironmentValues& values) { values.controlSize = size; });
}

View View::labelsHidden() const {
    return environment([](EnvironmentValues& values) { values.labelsHidden = true; });
}

View View::menuIndicatorHidden() const {
    return environment([](EnvironmentValues& values) { values.menuIndicatorHidden = true; });
}

// Combines with the inherited state instead of replacing it: inside a disabled view,
// `disabled(false)` gives `false && true`, so the content stays disabled.
View View::disabled(bool disabled) const {
    return environment([disabled](EnvironmentValues& values) { values.isEnabled = values.isEnabled && !disabled; });
}

View View::pickerStyle(PickerStyle style) const {
    return environment([style](EnvironmentValues& values) { values.pickerStyle = style; });
}

View View::textFieldStyle(TextFieldStyle style) const {
    return environment([style](EnvironmentValues& values) { values.textFieldStyle = style; });
}

namespace {
// Wraps a view in an attribute change. The node is shared and const, and the change can run again
// in a later build, so the lambdas passed here move values into their captures but copy them out;
// moving them out would leave nothing for the next run.
View attributed(const View& view, std::function<void(Attributes&)> change) {
    return View(std::make_shared<AttributeNode>(view, std::move(change)));
}
}  // namespace

View View::contentShape(const Shape& shape) const {
    return attributed(*this, [shape](Attributes& a) { a.contentShape = shape; });
}

View View::allowsHitTesting(bool enabled) const {
    return attributed(*this, [enabled](Attributes& a) { a.allowsHitTesting = enabled; });
}

View View::help(std::string text) const {
    return attributed(*this, [text = std::move(text)](Attributes& a) { a.help = text; });
}

View View::contextMenu(std::vector<MenuItem> items) const {
    return attributed(*this, [items = std::move(items)](Attributes& a) { a.contextMenu = items; });
}

View View::onHover(std::function<void(bool)> action) const {
    return attributed(*this, [action = std::move(action)](Attributes& a) { a.onHover = action; });
}

View View::onDrag(DragGesture gesture) const {
    return attributed(*this, [gesture = std::move(gesture)](Attributes& a) { a.drag = gesture; });
}

View View::keyboardShortcut(KeyboardShortcut shortcut) const {
    return attributed(*this, [shortcut = std::move(shortcut)](Attributes& a) { a.shortcut = shortcut; });
}

View View::focusable(bool focusable) const {
    return attributed(*this, [focusable](Attributes& a) { a.focusable = focusable; });
}

View View::onMoveCommand(std::function<void(MoveDirection)> action) const {
    return attributed(*this, [action = std::move(action)](Attributes& a) { a.onMoveCommand = action; });
}

View View::accessibilityHidden(bool hidden) const {
    return attributed(*this, [hidden](Attributes& a) { a.accessibility.hidden = hidden; });
}

View View::accessibilityLabel(std::string label) const {
    return attributed(*this, [label = std::move(label)](Attributes& a) { a.accessibility.label = label; });
}

View View::accessibilityValue(std::string value) const {
    return attributed(*this, [value = std::move(value)](Attributes& a) { a.accessibility.value = value; });
}

// Traits are added to those already present, where the label and value modifiers overwrite.
View View::accessibilityAddTraits(AccessibilityTraits traits) const {
    return attributed(*this, [traits](Attributes& a) { a.accessibility.traits = a.accessibility.traits | traits; });
}

View View::accessibilityElement(AccessibilityChildren children) const {
    return attributed(*this, [children](Attributes& a) { a.accessibility.children = children; });
}

View View::accessibilityAdjustable(std::function<void()> increment, std::function<void()> decrement) const {
    return attributed(*this, [increment = std::move(increment), decrement = std::move(decrement)](Attributes& a) {
        a.accessibility.increment = increment;
        a.accessibility.decrement = decrement;
    });
}

View View::accessibilityAction(std::function<void()> action) const {
    return attributed(*this, [action = std::move(action)](Attributes& a) { a.accessibility.action = action; });
}

View View::identifier(std::string identifier) const {
    return attributed(*this, [identifier = std::move(identifier)](Attributes& a) { a.identifier = identifier; });
}

// Appended to a list, unlike `onHover`, which holds one action, so several of these on one element
// are all kept.
View View::onAppear(std::function<void()> action) const {
    return attributed(*this, [action = std::move(action)](Attributes& a) { a.onAppear.push_back(action); });
}

View View::onDisappear(std::function<void()> action) const {
    return attributed(*this, [action = std::move(action)](Attributes& a) { a.onDisappear.push_back(action); });
}

// The value is only recorded here, together with the action; comparing it with the previous
// build's value happens later.
View View::onChange(Key value, std::function<void()> action, bool initial) const {
    return attributed(*this, [value, action = std::move(action), initial](Attributes& a) {
        a.onChange.push_back({value, action, initial});
    });
}

View View::task(Key value, std::function<void(TaskScope&)> work) const {
    return attributed(*this, [value, work = std::move(work)](Attributes& a) { a.tasks.push_back({value, work}); });
}

// The default key is the same in each build, so no change of value restarts the work: it starts
// when the view appears.
View View::task(std::function<void(TaskScope&)> work) const { return task(Key(), std::move(work)); }

View View::animation(Animation animation, Key value) const {
    return View(std::make_shared<AnimationNode>(*this, animation, value));
}

View View::transition(Transition transition) const {
    return attributed(*this, [transition](Attributes& a) { a.transition = transition; });
}

View View::id(Key key) const { return View(std::make_shared<IdNode>(*this, key)); }

View View::navigationTitle(std::string title) const {
    return attributed(*this, [title = std::move(title)](Attributes& a) { a.navigationTitle = title; });
}

// The alert is attached whether or not it is to be shown, since the binding itself is stored and
// not its value at this moment. Alerts are appended, so one element can carry several, each with
// its own binding.
View View::alert(Binding<bool> isPresented, Alert alert) const {
    return attributed(*this, [isPresented = std::move(isPresented), alert = std::move(alert)](Attributes& a) {
        a.alerts.push_back({isPresented, alert});
    });
}

}  // namespace tovira::kit
