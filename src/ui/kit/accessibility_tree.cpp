#include "ui/kit/accessibility_tree.h"

#include <algorithm>

#include "ui/kit/effect_modifiers.h"
#include "ui/kit/text_field.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

using detail::TreeCore;

bool isTextField(const Element& e) { return dynamic_cast<const TextFieldNode*>(e.node.get()) != nullptr; }

// Hidden itself, or drawn fully transparent (one of two labels laid over
// each other, of which one shows at a time).
bool hiddenHere(const Element& e) {
    if (e.attributes && e.attributes->accessibility.hidden) return true;
    return dynamic_cast<const OpacityNode*>(e.node.get()) && e.targets.size() > 4 && e.targets[4] <= 0;
}

// Skipped by the walk: hidden, or a text field, whose native editor speaks
// for it beside the views.
bool skipped(const TreeCore& core, const Element& e) { return !core.isPlaced(e) || hiddenHere(e) || isTextField(e); }

// The controls inside, counted up to two.
int controlsInside(const TreeCore& core, const Element& element) {
    int count = 0;
    for (const Element* child : element.children) {
        if (skipped(core, *child)) continue;
        count += child->node->isInteractive() ? 1 : controlsInside(core, *child);
        if (count > 1) return 2;
    }
    return count;
}

// What a view reads as: its label, else its text, else its inner texts
// joined, leaving out what is hidden.
std::string spokenText(const TreeCore& core, const Element& element) {
    if (element.attributes && element.attributes->accessibility.label) return *element.attributes->accessibility.label;
    std::string text = element.node->plainText(element);
    if (!text.empty()) return text;
    for (const Element* child : element.children) {
        if (skipped(core, *child)) continue;
        const std::string part = spokenText(core, *child);
        if (part.empty()) continue;
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

bool takesKeyboardFocus(const Element& e) {
    return e.node->isInteractive() || (e.attributes && e.attributes->focusable) || isTextField(e);
}

AccessibleFacts factsOf(const TreeCore& core, const Element& e) {
    AccessibleFacts f;
    f.kind = std::string(e.node->kindName());
    if (e.attributes) f.accessibility = e.attributes->accessibility;
    for (const Element* up = &e; up && !f.hidden; up = up->parent) f.hidden = hiddenHere(*up);
    if (f.hidden) return f;
    f.isControl = e.node->isInteractive();
    f.isEnabled = e.isEnabled();
    f.isFocused = core.focusedId == e.id;
    if (core.focusedId && !f.isFocused) {
        for (const Element* in = core.element(*core.focusedId); in && !f.holdsFocus; in = in->parent) {
            f.holdsFocus = in == &e;
        }
    }
    f.isListRow = e.parent && e.parent->node->rowCount();
    f.rowCount = e.node->rowCount();
    // The texts and the controls inside are sought only where they can
    // matter: a plain container is neither named by its texts nor made a
    // group by its controls, and a window's containers are most of its views.
    const AccessibilityInfo& a = f.accessibility;
    const bool marked = a.traits != AccessibilityTraits::none || a.value || a.increment || a.decrement || a.action ||
                        a.children != AccessibilityChildren::automatic;
    if (!a.label && (marked || f.kind == "text" || f.isControl || f.isListRow)) f.spokenText = spokenText(core, e);
    const bool groups = (a.label || a.value) && a.children == AccessibilityChildren::automatic;
    if (groups || f.isListRow) f.controlsInside = controlsInside(core, e);
    for (const Element* up = &e; up && !f.help; up = up->parent) {
        if (up->attributes && up->attributes->help) f.help = up->attributes->help;
    }
    return f;
}

std::optional<AccessibleDescription> describeElement(const TreeCore& core, const Element& e) {
    if (skipped(core, e)) return std::nullopt;
    return describeAccessible(factsOf(core, e));
}

// The elements under `element`: its nearest inner views that are elements,
// through the plain views between.
void collect(const TreeCore& core, const Element& element, std::vector<std::uint64_t>& out) {
    for (const Element* child : element.children) {
        if (skipped(core, *child)) continue;
        if (describeElement(core, *child)) {
            out.push_back(child->id);
        } else {
            collect(core, *child, out);
        }
    }
}

// The element `e` stands under, when it is one of the tree's: no view
// around it hides it or speaks for it.
struct Place {
    bool inTree = false;
    std::optional<std::uint64_t> parent;
};

Place placeOf(const TreeCore& core, const Element& e) {
    if (!describeElement(core, e)) return {};
    for (const Element* up = e.parent; up; up = up->parent) {
        if (hiddenHere(*up)) return {};
        if (auto described = describeElement(core, *up)) {
            if (!described->exposesChildren) return {};
            return {true, up->id};
        }
    }
    return {true, std::nullopt};
}

// Moves the scroll views around `e` until all of it is in view.
void scrollIntoView(TreeCore& core, Element& e) {
    // In the coordinates of the view `holder` being climbed through.
    Rect rect{{0, 0}, e.frame.size};
    for (Element* holder = &e; holder->parent; holder = holder->parent) {
        Element* scrollView = holder->parent;
        if (!scrollView->node->isScrollView()) {
            rect = rect.offsetBy(holder->frame.minX(), holder->frame.minY());
            continue;
        }
        // `holder` is the scroll view's content.
        auto& state = core.runtime<detail::ScrollState>(scrollView->id);
        const Point shown = state.presented(core.now());
        // What shows whole stays; anything else comes to the middle, so that
        // a lazy list builds the rows after it, where the reader goes next.
        auto reveal = [](double offset, double low, double high, double viewport, double content) {
            if (low < offset || high > offset + viewport) offset = high - low > viewport ? low : (low + high - viewport) / 2;
            return std::clamp(offset, 0.0, std::max(0.0, content - viewport));
        };
        const Point to{reveal(shown.x, rect.minX(), rect.maxX(), state.viewport.width, state.content.width),
                       reveal(shown.y, rect.minY(), rect.maxY(), state.viewport.height, state.content.height)};
        if (to != state.offset || state.animation) {
            state.animation.reset();
            state.offset = to;
            core.setNeedsLayout();
        }
        rect = rect.offsetBy(holder->frame.minX() + shown.x - to.x, holder->frame.minY() + shown.y - to.y);
    }
}

}  // namespace

detail::TreeCore* AccessibilityTree::core() const {
    auto tree = tree_.lock();
    return tree ? tree->core : nullptr;
}

std::vector<std::uint64_t> AccessibilityTree::children(std::optional<std::uint64_t> parent) const {
    std::vector<std::uint64_t> out;
    TreeCore* c = core();
    if (!c) return out;
    // Read as laid out last: a reader's question has no side effects (a
    // build may run views' lifecycle actions), and the host lays out anew
    // before every frame.
    if (!parent) {
        const Element* root = c->rootElement();
        if (!root || !c->isPlaced(*root) || hiddenHere(*root)) return out;
        if (describeElement(*c, *root)) {
            out.push_back(root->id);
        } else {
            collect(*c, *root, out);
        }
        return out;
    }
    const Element* e = c->element(*parent);
    if (!e) return out;
    const auto described = describeElement(*c, *e);
    if (described && described->exposesChildren) collect(*c, *e, out);
    return out;
}

std::optional<std::uint64_t> AccessibilityTree::parent(std::uint64_t id) const {
    TreeCore* c = core();
    const Element* e = c ? c->element(id) : nullptr;
    return e ? placeOf(*c, *e).parent : std::nullopt;
}

bool AccessibilityTree::exists(std::uint64_t id) const {
    TreeCore* c = core();
    const Element* e = c ? c->element(id) : nullptr;
    return e && placeOf(*c, *e).inTree;
}

std::optional<AccessibleDescription> AccessibilityTree::describe(std::uint64_t id) const {
    TreeCore* c = core();
    const Element* e = c ? c->element(id) : nullptr;
    return e ? describeElement(*c, *e) : std::nullopt;
}

std::optional<Rect> AccessibilityTree::frame(std::uint64_t id) const {
    TreeCore* c = core();
    const Element* e = c ? c->element(id) : nullptr;
    if (!e || !c->isPlaced(*e)) return std::nullopt;
    return c->absoluteFrame(*e);
}

std::optional<std::uint64_t> AccessibilityTree::elementAt(Point point) const {
    std::optional<std::uint64_t> found;
    std::vector<std::uint64_t> level = children();
    for (bool deeper = true; deeper;) {
        deeper = false;
        // The last built is drawn in front.
        for (auto it = level.rbegin(); it != level.rend(); ++it) {
            if (auto f = frame(*it); f && f->contains(point)) {
                found = *it;
                level = children(*it);
                deeper = true;
                break;
            }
        }
    }
    return found;
}

std::optional<std::uint64_t> AccessibilityTree::focused() const {
    TreeCore* c = core();
    if (!c || !c->focusedId) return std::nullopt;
    for (const Element* e = c->element(*c->focusedId); e; e = e->parent) {
        if (placeOf(*c, *e).inTree) return e->id;
    }
    return std::nullopt;
}

std::optional<std::size_t> AccessibilityTree::rowIndex(std::uint64_t id) const {
    TreeCore* c = core();
    const Element* e = c ? c->element(id) : nullptr;
    if (!e || !e->parent) return std::nullopt;
    return e->parent->node->rowIndex(*e->parent, *e);
}

bool AccessibilityTree::perform(std::uint64_t id, AccessibleAction action) const {
    TreeCore* c = core();
    if (!c) return false;
    c->update();
    Element* e = c->element(id);
    const auto described = e ? describeElement(*c, *e) : std::nullopt;
    if (!described || !described->has(action)) return false;
    switch (action) {
    case AccessibleAction::press:
        if (const auto own = e->attributes ? e->attributes->accessibility.action : nullptr) {
            // Held apart from the element, which the action may build anew.
            own();
            c->owner.needsDisplay.emit();
            return true;
        }
        return c->press(*e, std::nullopt);
    case AccessibleAction::increment:
    case AccessibleAction::decrement: {
        // Held apart from the element, which the change may build anew.
        const auto step = action == AccessibleAction::increment ? e->attributes->accessibility.increment
                                                                 : e->attributes->accessibility.decrement;
        step();
        c->owner.needsDisplay.emit();
        return true;
    }
    case AccessibleAction::focus:
        if (takesKeyboardFocus(*e) && e->isEnabled()) c->focus(e->id);
        scrollIntoView(*c, *e);
        return true;
    }
    return false;
}

}  // namespace tovira::kit
