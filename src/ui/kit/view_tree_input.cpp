/*
 * Turns a window's pointer, scroll and key input into presses, drags, hovers, menus, focus and
 * text selection, and answers queries about the views laid out. Point lookups for clicks, context
 * menus and selectable text share one front-to-back walk of the tree, `visit`, which takes a test
 * for the wanted view; the other queries loop over `placed_`. A press leaves behind a selection, a
 * drag or a pressed control, and moves and the release check for them in that order. Between
 * events views are kept by id and looked up again, so one that has gone is just not found.
 * `ViewTree` and `NodeRef` are thin layers over `TreeCore`.
 */
#include <algorithm>
#include <cmath>

#include "ui/kit/effect_modifiers.h"
#include "ui/kit/interaction_context.h"
#include "ui/kit/text_field.h"
#include "ui/kit/view_tree.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace detail {

namespace {

// The result of one walk. `content` without a `target` means that something unwanted draws at the
// point, which still stops the search from reaching what lies behind it.
struct Hit {
    Element* target = nullptr;
    bool content = false;
};

// Whether the view is enabled is not asked here: a disabled control still takes the hit, so the
// press does not fall through to a view behind it, and `press` then refuses to activate it.
bool takesClicks(const Element& e) {
    const Attributes* a = e.attrsIfAny();
    return e.node->isInteractive() || (a && (a->drag || a->focusable)) ||
           dynamic_cast<const TextFieldNode*>(e.node.get()) != nullptr;
}

// Tab reaches text fields, views made focusable, and every control, so
// that the whole window can be worked from the keyboard.
bool takesKeyboardFocus(const Element& e) {
    // Unlike `takesClicks`, a drag gesture alone does not count, so a view that can only be
    // dragged is no stop for Tab.
    const Attributes* a = e.attrsIfAny();
    return (a && a->focusable) || e.node->isInteractive() || dynamic_cast<const TextFieldNode*>(e.node.get());
}

bool isSelectableText(const Element& e) { return e.environment->textSelectable && e.node->placedText(e); }

bool hasContextMenu(const Element& e) {
    const Attributes* a = e.attrsIfAny();
    return a && a->contextMenu;
}

// Hiding is inherited: one hidden view hides everything inside it, so the whole chain of parents
// is checked.
bool isAccessibilityHidden(const Element& element) {
    for (const Element* e = &element; e; e = e->parent) {
        if (e->attributes && e->attributes->accessibility.hidden) return true;
    }
    return false;
}

}  // namespace

// Null for an id that the current tree does not have. Ids kept from an earlier event can be stale,
// so callers check the result before using it.
Element* TreeCore::element(std::uint64_t id) const {
    auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
}

// Where the view shows now, in window coordinates. It composes the offsets and child transforms
// from the root down, with animated values as they stand at this moment, so that input meets a
// moving view where it is seen.
Rect TreeCore::absoluteFrame(const Element& element) const {
    std::vector<const Element*> chain;
    for (const Element* e = &element; e; e = e->parent) chain.push_back(e);
    Transform transform;
    const double time = now();
    std::vector<double> values;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Element& e = **it;
        values = e.animations.empty() ? e.targets : presented(e, time);
        // The first four values are x, y, width and height, and a node's own values start at index
        // 4. With fewer than four, the laid-out frame stands in.
        if (values.size() < 4) values = {e.frame.minX(), e.frame.minY(), e.frame.width(), e.frame.height()};
        transform = transform.concatenating(Transform::translation(values[0], values[1]));
        // A view's child transform moves its children and not itself, so the element's own is left
        // out. For a parent at (10, 20) that shifts its children by (0, -50), a child at (5, 60)
        // comes out at (15, 30).
        if (&e != &element) transform = transform.concatenating(e.node->childTransform(e, values.data() + 4));
    }
    const Point a = transform.apply({0, 0});
    // The chain ends with the element itself, so `values` now holds its own width and height.
    const Point b = transform.apply({values[2], values[3]});
    // A mirroring transform can swap the corners, and a rectangle needs a positive size: corners
    // (30, 10) and (10, 40) give origin (10, 10) and size 20 by 30.
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
}

// Opacities multiply down the tree: a view at 0.5 inside another at 0.5 shows at 0.25. Animated
// values are read at the present time, as in `absoluteFrame`.
double TreeCore::absoluteOpacity(const Element& element) const {
    double opacity = 1;
    const double time = now();
    for (const Element* e = &element; e; e = e->parent) {
        const std::vector<double> values = e->animations.empty() ? e->targets : presented(*e, time);
        if (dynamic_cast<const OpacityNode*>(e->node.get()) && values.size() > 4) opacity *= values[4];
        // The fade of an opacity transition is read from the end of the values, apart from the
        // opacity that an `OpacityNode` keeps at index 4.
        if (e->attributes && e->attributes->transition == Transition::opacity && values.size() > 4) {
            opacity *= values.back();
        }
    }
    return opacity;
}

namespace {

// Finds the deepest view that takes the point under `wanted`, drawing order
// reversed so that what lies in front is asked first; a view in front that
// draws at the point hides what lies behind it.
template <class Wanted>
Hit visit(const TreeCore& core, Element& e, Point p, double time, const Wanted& wanted) {
    // `p` is in this view's own coordinates, with its top left corner at (0, 0).
    if (!core.isPlaced(e)) return {};
    const Attributes* a = e.attrsIfAny();
    // This takes out the view with everything inside it, and reports no content, so the views
    // behind are still asked.
    if (a && !a->allowsHitTesting) return {};
    const std::vector<double> values = e.animations.empty() ? e.targets : core.presented(e, time);
    const Size size = values.size() >= 4 ? Size{values[2], values[3]} : e.frame.size;
    // A content shape bounds the children too: a point outside it returns before any of them is
    // asked.
    if (a && a->contentShape && !a->contentShape->path({{0, 0}, size}).contains(p)) return {};
    bool content = false;
    const bool clipped = [&] {
        auto clip = e.node->childClip(e, size);
        // Outside the clip only the children are skipped. The view's own drawing is still tested
        // further down.
        return clip && !clip->contains(p);
    }();
    if (!clipped) {
        const Transform toChildren = e.node->childTransform(e, values.size() > 4 ? values.data() + 4 : nullptr);
        // The point goes through the inverse of the transform that the children are drawn with.
        // Where there is no inverse, it is passed on unchanged.
        const Point inner = toChildren.isIdentity() ? p : toChildren.inverted().value_or(Transform{}).apply(p);
        // The last child is drawn in front, so it is asked first.
        for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) {
            Element& child = **it;
            if (!core.isPlaced(child)) continue;
            const std::vector<double> cv = child.animations.empty() ? child.targets : core.presented(child, time);
            const Point origin = cv.size() >= 4 ? Point{cv[0], cv[1]} : child.frame.origin;
            const Hit hit = visit(core, child, inner - origin, time, wanted);
            if (hit.target) return hit;
            // This child draws at the point but neither it nor a view inside it is wanted, so its
            // siblings behind are covered. The view around them may still take the hit: a press on
            // a button's text finds content in the text and then the button as target.
            if (hit.content) {
                content = true;
                break;
            }
        }
    }
    // A view's own drawing lies within its frame; its children may reach
    // beyond it and are asked above.
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height;
    if (!content) content = inside && e.node->hitsContent(e, p);
    // The shape was found to contain the point above, so the view counts as hit even where it
    // draws nothing.
    if (a && a->contentShape) content = true;
    if (content && wanted(e)) return {&e, true};
    return {nullptr, content};
}

}  // namespace

// Works on the last layout without updating first; `ViewTree::hitTest` calls `update` before it.
Element* TreeCore::hitTest(Point point) const {
    if (!root_) return nullptr;
    const Point local = point - root_->frame.origin;
    return visit(*this, *root_, local, now(), takesClicks).target;
}

Element* TreeCore::selectableTextAt(Point point) const {
    if (!root_) return nullptr;
    // The pointer comes as the pixel it is on, and a text's frame can begin
    // partway into a pixel (one set against its row's trailing edge starts
    // where its width leaves it), whose part the first letter is drawn into:
    // a press there is on the text, so the whole pixel is asked.
    const Point pixel{std::floor(point.x), std::floor(point.y)};
    // Just under one pixel, 0.984375, so that no probe reaches the next pixel. For a text starting
    // at x = 10.4 and a pointer at x = 10, the first probe misses and the one at 10.984375 hits.
    constexpr double across = 1 - 1.0 / 64;
    const double time = now();
    // The exact point comes first, so a text really under it wins over one that only shares its
    // pixel.
    for (const Point probe : {point, pixel + Point{across, 0}, pixel + Point{0, across}, pixel + Point{across, across}}) {
        if (Element* text = visit(*this, *root_, probe - root_->frame.origin, time, isSelectableText).target) return text;
    }
    return nullptr;
}

// An explicit label wins, then the view's own text, then the labels of its children joined in
// order. Children reading "Name", nothing and "42" give "Name, 42".
std::string TreeCore::accessibilityLabel(const Element& element) const {
    if (element.attributes && element.attributes->accessibility.label) return *element.attributes->accessibility.label;
    std::string label = element.node->plainText(element);
    if (!label.empty()) return label;
    for (const Element* child : element.children) {
        // Hidden children add nothing to the label. Whether `element` itself is hidden is left to
        // the caller.
        if (!isPlaced(*child) || (child->attributes && child->attributes->accessibility.hidden)) continue;
        const std::string part = accessibilityLabel(*child);
        if (part.empty()) continue;
        if (!label.empty()) label += ", ";
        label += part;
    }
    return label;
}

// Compares whole strings exactly and returns the matches in the order of `placed_`; views that are
// not laid out are not found.
std::vector<Element*> TreeCore::find(const Query& query) const {
    std::vector<Element*> found;
    for (Element* e : placed_) {
        const Attributes* a = e->attrsIfAny();
        bool match = false;
        switch (query.by) {
        case Query::By::text: match = e->node->plainText(*e) == query.value; break;
        case Query::By::identifier: match = a && a->identifier == query.value; break;
        case Query::By::kind: match = e->node->kindName() == query.value; break;
        case Query::By::label: {
            // A plain container borrows its label from its children, so a stack around a "Save"
            // button would also read "Save". Only views that speak for themselves match, which
            // leaves just the button.
            const bool speaks = (a && (a->accessibility.label ||
                                       a->accessibility.children != AccessibilityChildren::automatic)) ||
                                e->node->isInteractive();
            match = speaks && !isAccessibilityHidden(*e) && accessibilityLabel(*e) == query.value;
            break;
        }
        }
        if (match) found.push_back(e);
    }
    return found;
}

Element* TreeCore::controlFor(Element& element) const {
    for (Element* e = &element; e; e = e->parent) {
        if (e->node->isInteractive()) return e;
    }
    // A view that wraps a control (a label or tooltip set around a button)
    // stands for it.
    std::vector<Element*> pending{&element};
    while (!pending.empty()) {
        Element* e = pending.back();
        pending.pop_back();
        if (e->node->isInteractive() && isPlaced(*e)) return e;
        // Pushed in reverse so that the first child is popped first, which makes "first one
        // inside" mean first in depth-first order.
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) pending.push_back(*it);
    }
    return nullptr;
}

// `local`, when given, must already be relative to the control. The result is false when there is
// no control or it is disabled, and then nothing runs.
bool TreeCore::press(Element& element, std::optional<Point> local) {
    Element* control = controlFor(element);
    if (!control || !control->isEnabled()) return false;
    Point at;
    if (local) {
        at = *local;
    } else {
        // Without a point, the middle of the view asked for is used, not that of the control, so
        // pressing a part of a control lands on that part. A part at (40, 0), 20 by 10, in a
        // control at (0, 0) gives (50, 5).
        const Rect mine = absoluteFrame(element);
        const Rect theirs = absoluteFrame(*control);
        at = Point{mine.midX(), mine.midY()} - theirs.origin;
    }
    InteractionContext context(*this);
    // An action may run a modal loop (a save dialog) in which the tree is
    // built again: the node, and the action it holds, stay alive until the
    // action returns; nothing of the element is used after it.
    const std::shared_ptr<const Node> node = control->node;
    node->activate(*control, at, context);
    owner.needsDisplay.emit();
    return true;
}

void TreeCore::showMenu(const Element& element, std::vector<MenuItem> items, std::optional<Point> at) {
    MenuRequest request;
    // A menu opened at a point gets an anchor of no size there; otherwise it is set beside the
    // whole view.
    request.anchor = at ? Rect{*at, {0, 0}} : absoluteFrame(element);
    request.items = std::move(items);
    owner.menuRequested.emit(request);
}

// Setting the same focus again asks for no redraw. The id is stored without being looked up, so
// readers of `focusedId` must cope with a view that has gone.
void TreeCore::focus(std::optional<std::uint64_t> id) {
    if (focusedId == id) return;
    focusedId = id;
    owner.needsDisplay.emit();
}

std::vector<MenuItem> TreeCore::contextMenuItems(Point point) const {
    if (!root_) return {};
    Element* e = visit(*this, *root_, point - root_->frame.origin, now(), hasContextMenu).target;
    // `hasContextMenu` accepted the view, so its attributes and menu exist. The items are returned
    // as a copy.
    return e ? *e->attributes->contextMenu : std::vector<MenuItem>{};
}

void TreeCore::pointerDown(Point point, PointerButton button, int clickCount, Modifiers modifiers) {
    // Brings the tree up to date first, so that the press is tested against the views as they are
    // now.
    update();
    if (!root_) return;
    const Point local = point - root_->frame.origin;
    // A secondary press only opens a menu: it leaves focus, selection and the pressed state alone,
    // so it needs no release.
    if (button == PointerButton::secondary) {
        if (Element* e = visit(*this, *root_, local, now(), hasContextMenu).target) {
            showMenu(*e, *e->attributes->contextMenu, point);
        }
        return;
    }
    Element* e = visit(*this, *root_, local, now(), takesClicks).target;
    // Tests the one bit, so Shift extends the selection even when held together with other
    // modifiers.
    const bool extend = (static_cast<std::uint8_t>(modifiers) & static_cast<std::uint8_t>(Modifiers::shift)) != 0;
    if (selectionPress(point, e, clickCount, extend)) {
        // The keyboard comes to the text (for its copy and select-all keys),
        // or to a view around it that takes the keyboard, away from a text
        // field or control that had it.
        focus(e && e->attributes && e->attributes->focusable ? std::optional(e->id) : std::nullopt);
        return;
    }
    if (!e) return;
    const Attributes* a = e->attrsIfAny();
    // A drag gesture goes before activation: a view that has both starts a drag and is never
    // recorded as pressed.
    if (a && a->drag) {
        dragging_ = e->id;
        // Kept relative to the view, as are the points handed to the gesture's handlers.
        dragStart_ = point - absoluteFrame(*e).origin;
        // With no minimum distance the drag begins on the press itself and reports a first change
        // whose start and current points are equal.
        dragStarted_ = a->drag->minimumDistance <= 0;
        if (dragStarted_ && a->drag->onChanged) a->drag->onChanged({dragStart_, dragStart_});
    } else if (e->node->isInteractive()) {
        pressed_ = e->id;
        pressInside_ = true;
        // `isPressed` depends on the two fields just set, so a node that follows the press has to
        // be built again.
        if (e->node->tracksPress() && e->isEnabled()) setNeedsBuild();
    }
    if ((a && a->focusable) || dynamic_cast<const TextFieldNode*>(e->node.get())) focus(e->id);
}

// Selection, drag and press each keep the pointer to themselves until its release, so hover does
// not change in the meantime.
void TreeCore::pointerMove(Point point) {
    if (selecting_) {
        selectionDrag(point);
        return;
    }
    if (dragging_) {
        Element* e = element(dragging_);
        if (!e || !e->attributes || !e->attributes->drag) return;
        const Point local = point - absoluteFrame(*e).origin;
        const DragGesture& drag = *e->attributes->drag;
        if (!dragStarted_) {
            const Point moved = local - dragStart_;
            // With a minimum of 10, a move by (6, 8) is just far enough. Once started, the drag
            // stays started even if the pointer comes back to where it began.
            dragStarted_ = std::hypot(moved.x, moved.y) >= drag.minimumDistance;
        }
        if (dragStarted_ && drag.onChanged) drag.onChanged({dragStart_, local});
        return;
    }
    if (pressed_) {
        Element* e = element(pressed_);
        if (!e) return;
        const bool inside = absoluteFrame(*e).contains(point);
        // Leaving the pressed control and coming back switches its pressed state off and on. Only
        // a crossing of the edge asks for a build.
        if (inside != pressInside_) {
            pressInside_ = inside;
            if (e->node->tracksPress()) setNeedsBuild();
        }
        return;
    }
    // Leaving first, then entering, as the pointer moves from one to the other.
    std::unordered_set<std::uint64_t> now;
    std::vector<std::function<void()>> entering;
    std::vector<std::function<void()>> actions;
    for (Element* e : placed_) {
        const Attributes* a = e->attrsIfAny();
        // Hover goes to every view under the pointer that listens for it, so a view and the one
        // around it can both be hovered.
        if (!a || !a->onHover || !absoluteFrame(*e).contains(point)) continue;
        now.insert(e->id);
        if (!hovered_.contains(e->id)) entering.push_back([action = a->onHover] { action(true); });
    }
    for (std::uint64_t id : hovered_) {
        if (now.contains(id)) continue;
        // A view that has gone since gets no leaving call, as its action can no longer be looked
        // up.
        Element* e = element(id);
        if (e && e->attributes && e->attributes->onHover) {
            actions.push_back([action = e->attributes->onHover] { action(false); });
        }
    }
    actions.insert(actions.end(), entering.begin(), entering.end());
    hovered_ = std::move(now);
    // The actions run last, from copies and after `hovered_` has its new value, because they may
    // change state and must not disturb the loops above.
    for (auto& action : actions) action();
}

void TreeCore::pointerUp(Point point) {
    if (selecting_) {
        selecting_ = false;
        selectionDidChange(true);
        return;
    }
    if (dragging_) {
        // The id is cleared before the handler runs, so input that arrives during it finds no drag
        // under way.
        Element* e = element(std::exchange(dragging_, 0));
        // A drag that never reached its minimum distance ends without a call.
        if (e && e->attributes && e->attributes->drag && dragStarted_ && e->attributes->drag->onEnded) {
            e->attributes->drag->onEnded({dragStart_, point - absoluteFrame(*e).origin});
        }
        return;
    }
    if (!pressed_) return;
    Element* e = element(std::exchange(pressed_, 0));
    if (!e) return;
    const Rect frame = absoluteFrame(*e);
    // Read before the press, since the action may build the tree again and `e` must not be used
    // after it.
    const bool tracksPress = e->node->tracksPress();
    // Releasing outside the control cancels the press.
    if (frame.contains(point)) press(*e, point - frame.origin);
    if (tracksPress) setNeedsBuild();
}

void TreeCore::pointerExit() {
    // The set is emptied before any action runs, so a handler that leads back here does not report
    // the same views twice.
    auto hovered = std::move(hovered_);
    hovered_.clear();
    for (std::uint64_t id : hovered) {
        Element* e = element(id);
        if (e && e->attributes && e->attributes->onHover) e->attributes->onHover(false);
    }
}

bool TreeCore::scroll(Point point, double dx, double dy) {
    update();
    std::vector<Element*> containing;
    for (Element* e : placed_) {
        if (e->node->isScrollView() && absoluteFrame(*e).contains(point)) containing.push_back(e);
    }
    // The innermost scroll view that can still move takes the scroll.
    for (auto it = containing.rbegin(); it != containing.rend(); ++it) {
        auto& state = runtime<ScrollState>((*it)->id);
        // Starts from the offset shown at this moment, so scrolling during an animation goes on
        // from where the content is seen.
        const Point before = state.presented(now());
        // The furthest offset is content less viewport, or 0 when the content fits. For content
        // 500 high in a viewport of 200, an offset of 290 moved by 40 stops at 300.
        const Point after{std::clamp(before.x + dx, 0.0, std::max(0.0, state.content.width - state.viewport.width)),
                          std::clamp(before.y + dy, 0.0, std::max(0.0, state.content.height - state.viewport.height))};
        // A view already at its end passes the scroll on to the one around it. When none can move,
        // the result is false.
        if (after == before) continue;
        // The user's scroll wins over one still following its target.
        followed_.reset();
        // The running animation is dropped along with setting the offset, so it does not go on
        // moving the content away from it.
        state.animation.reset();
        state.offset = after;
        setNeedsLayout();
        return true;
    }
    return false;
}

// The order decides who gets a key: Tab, the text selection, the focused control, shortcuts, then
// move commands. The result says whether the key was used.
bool TreeCore::keyPress(const KeyEvent& event) {
    update();
    if (event.code == KeyCode::tab) {
        // Only Shift on its own goes backwards. Tab counts as used even when nothing can take the
        // focus.
        owner.moveFocus(event.modifiers != Modifiers::shift);
        return true;
    }
    if (selectionKey(event)) return true;
    // Space and Return work the focused control, before a window's default
    // action takes Return.
    const bool activates = (event.code == KeyCode::space || event.code == KeyCode::returnKey) &&
                           event.modifiers == Modifiers::none;
    if (activates && focusedId) {
        // When the focused control is disabled, `press` returns false and the key ends here,
        // without trying the shortcuts.
        if (Element* e = element(*focusedId); e && isPlaced(*e) && e->node->isInteractive()) return press(*e, std::nullopt);
    }
    for (Element* e : placed_) {
        const Attributes* a = e->attrsIfAny();
        // The first match in `placed_` settles it: if that control is disabled, no later one with
        // the same shortcut is tried.
        if (a && a->shortcut && a->shortcut->matches(event) && e->node->isInteractive()) {
            return press(*e, std::nullopt);
        }
    }
    if (!focusedId) return false;
    static const std::pair<KeyCode, MoveDirection> moves[] = {{KeyCode::upArrow, MoveDirection::up},
                                                              {KeyCode::downArrow, MoveDirection::down},
                                                              {KeyCode::leftArrow, MoveDirection::left},
                                                              {KeyCode::rightArrow, MoveDirection::right}};
    for (const auto& [code, direction] : moves) {
        if (event.code != code) continue;
        // Climbs from the focused view, so the nearest view with a move command takes the arrow
        // key.
        for (Element* e = element(*focusedId); e; e = e->parent) {
            if (e->attributes && e->attributes->onMoveCommand) {
                e->attributes->onMoveCommand(direction);
                return true;
            }
        }
    }
    return false;
}

std::vector<TextFieldInfo> TreeCore::textFields() const {
    std::vector<TextFieldInfo> fields;
    for (Element* e : placed_) {
        const auto* node = dynamic_cast<const TextFieldNode*>(e->node.get());
        if (!node) continue;
        // The node fills in what it knows of itself; id, window frame, focus and enabled state are
        // the tree's to add.
        TextFieldInfo info = node->info(*e);
        info.id = e->id;
        info.frame = absoluteFrame(*e);
        info.isFocused = focusedId == e->id;
        info.isEnabled = e->isEnabled();
        fields.push_back(std::move(info));
    }
    return fields;
}

std::vector<std::uint64_t> TreeCore::focusOrder() const {
    std::vector<std::pair<Rect, std::uint64_t>> focusable;
    for (Element* e : placed_) {
        if (takesKeyboardFocus(*e) && e->isEnabled()) focusable.push_back({absoluteFrame(*e), e->id});
    }
    // Reading order: rows from the top, each from the leading edge.
    std::stable_sort(focusable.begin(), focusable.end(), [](const auto& a, const auto& b) {
        // Tops within half a unit count as one row, so small differences in alignment do not break
        // the reading order: a control at (20, 10.3) comes before one at (200, 10).
        if (std::abs(a.first.minY() - b.first.minY()) > 0.5) return a.first.minY() < b.first.minY();
        return a.first.minX() < b.first.minX();
    });
    std::vector<std::uint64_t> order;
    for (const auto& entry : focusable) order.push_back(entry.second);
    return order;
}

std::optional<std::string> TreeCore::tooltip(Point point) const {
    std::optional<std::string> help;
    for (Element* e : placed_) {
        const Attributes* a = e->attrsIfAny();
        // A later match replaces an earlier one, so the last in `placed_` wins. An empty text
        // there also silences the help found before it.
        if (a && a->help && absoluteFrame(*e).contains(point)) help = a->help;
    }
    if (help && help->empty()) return std::nullopt;
    return help;
}

}  // namespace detail

// The tree's input and queries.

void ViewTree::pointerDown(Point point, PointerButton button, int clickCount, Modifiers modifiers) {
    core_->pointerDown(point, button, clickCount, modifiers);
}

void ViewTree::pointerMove(Point point) { core_->pointerMove(point); }

void ViewTree::pointerUp(Point point) { core_->pointerUp(point); }

void ViewTree::pointerExit() { core_->pointerExit(); }

void ViewTree::click(Point point, PointerButton button) {
    pointerDown(point, button);
    // A secondary press leaves nothing held, so only a primary one needs its release.
    if (button == PointerButton::primary) pointerUp(point);
}

bool ViewTree::scroll(Point point, double dx, double dy) { return core_->scroll(point, dx, dy); }

bool ViewTree::keyPress(const KeyEvent& event) { return core_->keyPress(event); }

bool ViewTree::isSelectableText(Point point) const {
    // The method is const, but this may still build and lay out the tree: constness does not reach
    // through the pointer to the core.
    core_->update();
    return core_->selectableTextAt(point) != nullptr;
}

std::optional<std::string> ViewTree::selectedText() const { return core_->selectedText(); }

bool ViewTree::selectAll(std::optional<Point> point) {
    core_->update();
    return core_->selectAll(point);
}

void ViewTree::clearSelection() { core_->clearSelection(); }

std::vector<MenuItem> ViewTree::contextMenuItems(Point point) const {
    core_->update();
    return core_->contextMenuItems(point);
}

std::vector<TextFieldInfo> ViewTree::textFields() const { return core_->textFields(); }

// An id that is unknown or names something other than a text field is ignored, so a late report
// from a host widget does no harm.
void ViewTree::setText(std::uint64_t field, const std::string& text) {
    if (Element* element = core_->element(field)) {
        if (const auto* node = dynamic_cast<const TextFieldNode*>(element->node.get())) node->setText(*element, text);
    }
}

void ViewTree::submit(std::uint64_t field) {
    if (Element* element = core_->element(field)) {
        if (const auto* node = dynamic_cast<const TextFieldNode*>(element->node.get())) node->submit(*element);
    }
}

std::vector<std::uint64_t> ViewTree::focusOrder() const { return core_->focusOrder(); }

std::optional<std::uint64_t> ViewTree::focused() const { return core_->focusedId; }

void ViewTree::setFocus(std::optional<std::uint64_t> element) { core_->focus(element); }

void ViewTree::moveFocus(bool forward) {
    const auto order = focusOrder();
    if (order.empty()) return;
    auto at = core_->focusedId ? std::find(order.begin(), order.end(), *core_->focusedId) : order.end();
    std::size_t index;
    // With no focus, or with the focused view no longer in the order, forward starts at the first
    // and backward at the last.
    if (at == order.end()) {
        index = forward ? 0 : order.size() - 1;
    } else {
        const auto position = static_cast<std::size_t>(at - order.begin());
        // Wraps at both ends: of three, forward from 2 gives 0 and backward from 0 gives (0 + 3 -
        // 1) % 3 = 2. Adding the size first keeps the unsigned index from going below zero.
        index = forward ? (position + 1) % order.size() : (position + order.size() - 1) % order.size();
    }
    core_->focus(order[index]);
}

std::optional<std::string> ViewTree::tooltip(Point point) const { return core_->tooltip(point); }

std::optional<NodeRef> ViewTree::find(const Query& query) const {
    core_->update();
    auto found = core_->find(query);
    if (found.empty()) return std::nullopt;
    // The reference carries the id and not the element, so it is looked up afresh on each use.
    return NodeRef(*core_, found.front()->id);
}

std::vector<NodeRef> ViewTree::findAll(const Query& query) const {
    core_->update();
    std::vector<NodeRef> refs;
    for (Element* e : core_->find(query)) refs.emplace_back(*core_, e->id);
    return refs;
}

// Answers from the last layout without updating, unlike `find` and `root`.
std::optional<NodeRef> ViewTree::node(std::uint64_t id) const {
    Element* e = core_->element(id);
    if (!e || !core_->isPlaced(*e)) return std::nullopt;
    return NodeRef(*core_, id);
}

std::optional<NodeRef> ViewTree::root() const {
    core_->update();
    if (!core_->rootElement()) return std::nullopt;
    return NodeRef(*core_, core_->rootElement()->id);
}

std::optional<NodeRef> ViewTree::hitTest(Point point) const {
    core_->update();
    Element* e = core_->hitTest(point);
    if (!e) return std::nullopt;
    return NodeRef(*core_, e->id);
}

// Node references.

bool NodeRef::exists() const {
    Element* e = core_->element(id_);
    // An element can be built without being laid out, and then it does not count as existing.
    return e && core_->isPlaced(*e);
}

Rect NodeRef::frame() const {
    Element* e = core_->element(id_);
    if (!e) return {};
    Rect rect = e->frame;
    // Adds up laid-out origins only, leaving out animations and child transforms, so this can
    // differ from `absoluteFrame`, which gives where the view shows.
    for (Element* p = e->parent; p; p = p->parent) rect = rect.offsetBy(p->frame.minX(), p->frame.minY());
    return rect;
}

std::string NodeRef::kind() const {
    Element* e = core_->element(id_);
    return e ? std::string(e->node->kindName()) : std::string();
}

std::string NodeRef::text() const {
    Element* e = core_->element(id_);
    return e ? e->node->plainText(*e) : std::string();
}

std::string NodeRef::identifier() const {
    Element* e = core_->element(id_);
    return e && e->attributes ? e->attributes->identifier : std::string();
}

std::string NodeRef::accessibilityLabel() const {
    Element* e = core_->element(id_);
    return e ? core_->accessibilityLabel(*e) : std::string();
}

std::optional<std::string> NodeRef::accessibilityValue() const {
    Element* e = core_->element(id_);
    if (!e || !e->attributes) return std::nullopt;
    return e->attributes->accessibility.value;
}

AccessibilityTraits NodeRef::accessibilityTraits() const {
    Element* e = core_->element(id_);
    return e && e->attributes ? e->attributes->accessibility.traits : AccessibilityTraits::none;
}

std::optional<std::string> NodeRef::help() const {
    // The nearest help text going outwards applies, so a view inside one with a tooltip reports
    // that tooltip.
    for (Element* e = core_->element(id_); e; e = e->parent) {
        if (e->attributes && e->attributes->help) return e->attributes->help;
    }
    return std::nullopt;
}

bool NodeRef::isEnabled() const {
    Element* e = core_->element(id_);
    if (!e) return false;
    Element* control = core_->controlFor(*e);
    // A view reports the state of the control it stands for, the same one `press` would act on, so
    // a text inside a disabled button is disabled too.
    return (control ? control : e)->isEnabled();
}

bool NodeRef::isAccessibilityHidden() const {
    Element* e = core_->element(id_);
    // Qualified because the member of the same name would otherwise hide the free function.
    return e && detail::isAccessibilityHidden(*e);
}

double NodeRef::opacity() const {
    Element* e = core_->element(id_);
    return e ? core_->absoluteOpacity(*e) : 0;
}

bool NodeRef::press() const {
    // Updates before the lookup, so that the press acts on the view as it is in the current tree.
    core_->update();
    Element* e = core_->element(id_);
    return e && core_->press(*e, std::nullopt);
}

std::vector<NodeRef> NodeRef::children() const {
    std::vector<NodeRef> refs;
    if (Element* e = core_->element(id_)) {
        for (Element* child : e->children) {
            if (core_->isPlaced(*child)) refs.emplace_back(*core_, child->id);
        }
    }
    return refs;
}

std::optional<NodeRef> NodeRef::parent() const {
    Element* e = core_->element(id_);
    if (!e || !e->parent) return std::nullopt;
    return NodeRef(*core_, e->parent->id);
}

}  // namespace tovira::kit
