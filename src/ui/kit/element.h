#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit/accessibility.h"
#include "ui/kit/alignment.h"
#include "ui/kit/alert.h"
#include "ui/kit/animation.h"
#include "ui/kit/environment.h"
#include "ui/kit/geometry.h"
#include "ui/kit/input_event.h"
#include "ui/kit/key.h"
#include "ui/kit/menu.h"
#include "ui/kit/shape.h"
#include "ui/kit/transition.h"

namespace tovira::kit {

class Node;
class TaskScope;

struct ChangeHandler {
    Key value;
    std::function<void()> action;
    bool initial = false;
};

struct TaskHandler {
    Key value;
    std::function<void(TaskScope&)> work;
};

struct AlertBinding {
    Binding<bool> isPresented;
    Alert alert;
};

// What modifiers attach to the view they wrap, without a layout of their own.
struct Attributes {
    std::string identifier;
    std::optional<std::string> help;
    AccessibilityInfo accessibility;
    std::optional<Shape> contentShape;
    bool allowsHitTesting = true;
    std::optional<std::vector<MenuItem>> contextMenu;
    std::function<void(bool)> onHover;
    std::optional<DragGesture> drag;
    std::optional<KeyboardShortcut> shortcut;
    bool focusable = false;
    std::function<void(MoveDirection)> onMoveCommand;
    std::vector<std::function<void()>> onAppear;
    std::vector<std::function<void()>> onDisappear;
    std::vector<ChangeHandler> onChange;
    std::vector<TaskHandler> tasks;
    std::optional<Transition> transition;
    std::vector<AlertBinding> alerts;
    std::optional<std::string> navigationTitle;

    bool hasLifecycle() const {
        return !onAppear.empty() || !onDisappear.empty() || !onChange.empty() || !tasks.empty() ||
               !alerts.empty();
    }
};

// A change of some of an element's animatable values on its way from the old
// values to the new.
struct ActiveAnimation {
    std::uint64_t mask = 0;  // which values, one bit each
    std::vector<double> from;
    std::vector<double> to;
    double start = 0;
    Animation animation = Animation::linear(0);
};

// Answers a view gave in one layout pass, newest first: a parent tends to
// ask again what it asked last. A new pass forgets them.
template <class Question, class Answer, std::size_t capacity>
struct PassAnswers {
    std::uint64_t generation = 0;
    std::size_t count = 0;
    std::size_t next = 0;
    std::array<std::pair<Question, Answer>, capacity> entries;

    const Answer* find(std::uint64_t pass, const Question& question) {
        if (generation != pass) {
            generation = pass;
            count = 0;
            next = 0;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const auto& entry = entries[(next + capacity - 1 - k) % capacity];
            if (entry.first == question) return &entry.second;
        }
        return nullptr;
    }
    void store(const Question& question, const Answer& answer) {
        entries[next] = {question, answer};
        next = (next + 1) % capacity;
        count = std::min(count + 1, capacity);
    }
};

// The sizes a view chose for the proposals of one layout pass.
using SizeCache = PassAnswers<ProposedSize, Size, 8>;

// The explicit vertical guides a view answered in one layout pass, by guide
// and size: a stack asks its children for their first baseline at every
// size it tries, and each answer arranges the whole subtree again.
using GuideCache = PassAnswers<std::pair<VerticalAlignment, Size>, std::optional<double>, 4>;

// Runtime data of one element that only its node reads.
struct ElementExtra {
    virtual ~ElementExtra() = default;
};

// One view of the tree as built: its node, place, environment and layout.
// Elements are made anew by each build; what must outlive a build (view
// state, animations, scroll offsets) lives in the tree, keyed by identity.
struct Element {
    std::shared_ptr<const Node> node;
    Element* parent = nullptr;
    std::vector<Element*> children;
    // The identity: the view's place among its parent's children (or its id),
    // through components and containers. View state belongs to it.
    std::uint64_t path = 0;
    // The identity of this element among the modifiers at that place.
    std::uint64_t id = 0;
    const EnvironmentValues* environment = nullptr;
    // The animation of the change that built this element, if any.
    std::optional<Animation> transaction;
    std::unique_ptr<Attributes> attributes;

    // Set by the parent's arrangement; relative to the parent's origin.
    Rect frame;
    std::uint64_t placedGeneration = 0;
    SizeCache sizes;
    GuideCache guides;

    // The animatable values committed last (the frame first) and the
    // animations running between committed values.
    std::vector<double> targets;
    std::vector<ActiveAnimation> animations;

    std::unique_ptr<ElementExtra> extra;

    Attributes& attrs() {
        if (!attributes) attributes = std::make_unique<Attributes>();
        return *attributes;
    }
    const Attributes* attrsIfAny() const { return attributes.get(); }
    bool isEnabled() const { return environment->isEnabled; }
};

}  // namespace tovira::kit
