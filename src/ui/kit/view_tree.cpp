/*
 * Runs a tree of views from state change to drawing commands. A request to build or lay out only
 * sets a flag and asks for display; the next update then builds elements from the root view, lays
 * them out, compares them with what was shown before to start animations, and runs lifecycle
 * actions, looping while those ask for more. Drawing updates first, then walks the placed elements
 * and replays removed ones that still fade. Elements live for one build, so whatever must outlast
 * it is carried over by id or kept in records keyed by path or id. Callbacks handed out reach the
 * tree through a weak handle that is emptied when the tree goes.
 */
#include "ui/kit/view_tree.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/kit/component.h"
#include "ui/kit/interaction_context.h"
#include "ui/kit/layout_modifiers.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace detail {

namespace {

// Where the paths of every build start. It has to be the same each time, or components would not
// find their records from the build before.
constexpr std::uint64_t rootPath = 0x8c3f5a7e1d2b4c69ULL;
// How far outside a scroll view's visible rect a view may draw (a shadow, an
// overflowing child) and still be drawn.
constexpr double cullMargin = 96;
// Bounds the loop in update, since a lifecycle action can change state and ask for yet another
// build.
constexpr int maxUpdatePasses = 16;
// Bounds the passes inside a single layout, which repeat while a node or a scroll request asks for
// another.
constexpr int maxLayoutPasses = 3;
// How many times a scroll to an identity moves after its target, once it no
// longer animates, before it gives up following: measurements settle within
// a few, so more means two layouts disagree for good.
constexpr int maxScrollCorrections = 16;
// Both text caches are emptied whole on reaching their limit; layouts still in use live on through
// their shared pointers.
constexpr std::size_t textCacheLimit = 16384;
constexpr std::size_t preparedTextLimit = 4096;

// The key an animated value had when last asked about; empty until the first time.
struct AnimationValue final : RuntimeState {
    std::optional<Key> last;
};

// Each bit of a mask stands for the value at that index. Taking 0b0011 from an animation over
// 0b1111 leaves it running on 0b1100, and one left with no bits is removed.
void stripMask(std::vector<ActiveAnimation>& animations, std::uint64_t mask) {
    for (ActiveAnimation& a : animations) a.mask &= ~mask;
    std::erase_if(animations, [](const ActiveAnimation& a) { return a.mask == 0; });
}

}  // namespace

// The offset already holds the destination while an animation runs, so the position on screen has
// to come from here. Going from 0 to 200 at fraction 0.25 gives 50.
Point ScrollState::presented(double now) const {
    if (!animation) return offset;
    const auto progress = animation->animation.progress(now - animation->start);
    return {animation->from[0] + (animation->to[0] - animation->from[0]) * progress.fraction,
            animation->from[1] + (animation->to[1] - animation->from[1]) * progress.fraction};
}

TreeCore::TreeCore(ViewTree& owner, std::function<View()> root, const TextMeasurer& measurer, MainQueue& queue,
                   EnvironmentValues environment)
    : owner(owner),
      measurer(measurer),
      queue(queue),
      handle(std::make_shared<TreeHandle>()),
      rootEnvironment(std::move(environment)),
      rootView_(std::move(root)) {
    handle->core = this;
}

TreeCore::~TreeCore() {
    // Emptied before any callback runs, so an action below that reaches for the tree through the
    // handle finds none and does nothing.
    handle->core = nullptr;
    // Closing the window: what was shown goes, and its tasks end.
    auto records = std::move(lifecycle_);
    // The records were moved to a local, so the loop does not walk a member that an action could
    // touch.
    for (auto& [id, record] : records) {
        for (auto& task : record.tasks) task.cancel();
        for (auto& action : record.onDisappear) action();
    }
}

// The function may outlive the tree, for it holds the handle weakly and checks the core behind it
// at each call.
std::function<void(const std::optional<Animation>&)> TreeCore::changeHandler() {
    std::weak_ptr<TreeHandle> weak = handle;
    return [weak](const std::optional<Animation>& animation) {
        auto tree = weak.lock();
        if (tree && tree->core) tree->core->setNeedsBuild(animation);
    };
}

void TreeCore::setNeedsBuild(std::optional<Animation> animation) {
    needsBuild_ = true;
    // A request without an animation leaves a pending one in place, so a plain change next to an
    // animated one does not cancel it. Of two animations the later wins.
    if (animation) pendingTransaction_ = animation;
    owner.needsDisplay.emit();
}

void TreeCore::setNeedsLayout() {
    needsLayout_ = true;
    owner.needsDisplay.emit();
}

// Build.

void TreeCore::build() {
    // The last build's elements, environments and id table are set aside rather than freed:
    // makeElement takes animation state out of the old elements, and those are reached by raw
    // pointers. They go in finishBuild, after the layout that follows.
    ++buildGeneration_;
    ++builds;
    previousArena_ = std::move(arena_);
    arena_.clear();
    previousEnvironments_ = std::move(environments_);
    environments_.clear();
    previousById_ = std::move(byId_);
    byId_.clear();
    explicitIds_.clear();
    // Cleared before the root view runs, so that a request made during the build survives and
    // leads to another one.
    needsBuild_ = false;
    needsLayout_ = true;
    buildUnfinished_ = true;
    rebuildAt_.reset();

    BuildScope scope;
    scope.path = rootPath;
    scope.environment = &rootEnvironment;
    // Taken out, so the animation applies to this build alone and the next starts without one.
    scope.transaction = std::exchange(pendingTransaction_, std::nullopt);
    builtRoot_ = rootView_();
    BuildContext context(*this);
    root_ = context.build(builtRoot_, scope);

    // One timer serves the earliest time asked for during this build, at once if it has passed. A
    // build that asked for none cancels the timer of the one before.
    if (rebuildAt_) {
        std::weak_ptr<TreeHandle> weak = handle;
        rebuildTimer_ = queue.after(std::max(0.0, *rebuildAt_ - now()), [weak] {
            auto tree = weak.lock();
            if (tree && tree->core) tree->core->setNeedsBuild();
        });
    } else {
        rebuildTimer_.cancel();
    }
}

// Called after layout and not right after build, because layout can build children too. Clearing
// earlier would drop the state of components that are only reached there. What was not touched
// since the build began, still carrying an older generation, loses its state here.
void TreeCore::finishBuild() {
    std::erase_if(components_, [this](const auto& entry) { return entry.second.generation < buildGeneration_; });
    std::erase_if(runtime_, [this](const auto& entry) { return entry.second.generation < buildGeneration_; });
    previousById_.clear();
    previousArena_.clear();
    previousEnvironments_.clear();
    buildUnfinished_ = false;
}

Element& TreeCore::makeElement(const Node& node, const BuildScope& scope) {
    // Parents, byId_ and placed_ keep the addresses of elements, so the arena must not move them
    // as it grows.
    Element& element = arena_.emplace_back();
    element.node = node.shared_from_this();
    element.parent = scope.parent;
    element.path = scope.path;
    element.id = scope.id();
    element.environment = scope.environment;
    element.transaction = scope.transaction;
    // An element with the same id as one in the last build takes over its targets and running
    // animations, which lets commitAnimations see a change instead of a new view. The old entry is
    // used up, so a second element with that id starts empty.
    if (auto old = previousById_.find(element.id); old != previousById_.end()) {
        element.targets = std::move(old->second->targets);
        element.animations = std::move(old->second->animations);
        previousById_.erase(old);
    }
    byId_[element.id] = &element;
    return element;
}

const EnvironmentValues* TreeCore::storeEnvironment(EnvironmentValues values) {
    return &environments_.emplace_back(std::move(values));
}

ComponentRecord& TreeCore::component(std::uint64_t path) {
    // Creates the record on first use. The stamp is what keeps it through finishBuild, so a
    // component has to come through here in each build it is part of.
    ComponentRecord& record = components_[path];
    record.generation = buildGeneration_;
    return record;
}

bool TreeCore::animationValueChanged(std::uint64_t id, const Key& key) {
    auto& state = runtime<AnimationValue>(id);
    // The first key seen counts as no change, so a view does not animate merely by appearing.
    // Asking twice with the same key gives true at most the first time.
    const bool changed = state.last && *state.last != key;
    state.last = key;
    return changed;
}

// When two elements register the same identity, the later one is the scroll target.
void TreeCore::registerExplicitId(const Key& key, Element& element) { explicitIds_[key.hash()] = &element; }

// Keeps the earliest time asked for: 5.0 followed by 3.0 ticks at 3.0, and the layout run then can
// ask for the later one again.
void TreeCore::scheduleTick(double uptime) { tickAt_ = tickAt_ ? std::min(*tickAt_, uptime) : uptime; }

// Works like scheduleTick, but its time ends in a new build rather than a layout.
void TreeCore::scheduleRebuild(double uptime) {
    rebuildAt_ = rebuildAt_ ? std::min(*rebuildAt_, uptime) : uptime;
}

// Layout.

void TreeCore::layout() {
    // Sizes the root for the window, centers it and places everything below it, up to three times
    // while something asks for another pass. Animations are committed once, after the last pass,
    // so frames that were only intermediate never start one.
    ++layouts;
    lastLayoutTime_ = now();
    scrollAnimating_ = false;
    // Only ticks asked for by this layout count; armTick turns the earliest into a timer at the
    // end.
    tickAt_.reset();
    for (int pass = 0; pass < maxLayoutPasses; ++pass) {
        // Cached sizes and guides are looked up by this number and placed elements are stamped
        // with it, so each pass measures afresh and does not take elements of the pass before for
        // placed.
        ++layoutGeneration_;
        placed_.clear();
        selectableTexts_.clear();
        if (!root_) break;
        LayoutContext context(*this);
        const Size size = context.size(*root_, ProposedSize::exactly(windowSize));
        root_->frame = {aligned(size, windowSize, Alignment::center()), size};
        place(*root_, size, context, std::nullopt);
        resolveScrollRequest(context);
        if (!context.needsAnotherPass()) break;
    }
    commitAnimations(now());
    if (buildUnfinished_) finishBuild();
    // A followed scroll that moved in the last pass has not been laid out there yet.
    needsLayout_ = std::exchange(followMoved_, false);
    armTick();
}

// Adds elements parent first, in the order lifecycle and scroll searches later walk them. The
// visible rect is in the element's own coordinates, and empty where nothing has limited it.
void TreeCore::place(Element& element, Size size, LayoutContext& context, std::optional<Rect> visible) {
    element.placedGeneration = layoutGeneration_;
    placed_.push_back(&element);
    context.visible_ = visible;
    // Must come before the loop: arranging sets the frames of the children and may swap the list
    // itself, as a node that shows one of several alternatives does.
    element.node->arrange(element, size, context);
    if (element.environment->textSelectable && element.node->placedText(element)) selectableTexts_.push_back(&element);
    for (std::size_t i = 0; i < element.children.size(); ++i) {
        Element& child = *element.children[i];
        std::optional<Rect> childVisible = element.node->childVisibleRect(element, child);
        // Moves the rect into the child's coordinates: a visible area from y 100 on starts at 20
        // for a child placed at y 80. A node that answers for its child itself takes precedence.
        if (!childVisible && visible) childVisible = visible->offsetBy(-child.frame.minX(), -child.frame.minY());
        place(child, child.frame.size, context, childVisible);
    }
}

std::shared_ptr<const TextLayout> TreeCore::text(std::uint64_t runsKey, std::uint64_t styleKey,
                                                 const std::vector<TextRun>& runs, const TextStyle& style,
                                                 std::optional<double> maxWidth, std::optional<int> maxLines) {
    // The limits are part of this key but not of the one for prepared text. Measuring the same
    // text at a new width, as when a window is resized, therefore reuses the preparation and only
    // lays out lines again.
    const std::uint64_t key = Key::mix(Key::mix(runsKey, styleKey), Key::of(maxWidth, maxLines).hash());
    if (auto found = textCache_.find(key); found != textCache_.end()) return found->second;
    if (textCache_.size() >= textCacheLimit) textCache_.clear();
    const std::uint64_t textKey = Key::mix(runsKey, styleKey);
    auto prepared = preparedTexts_.find(textKey);
    if (prepared == preparedTexts_.end()) {
        // Cleared before the insert, so the iterator used below stays valid.
        if (preparedTexts_.size() >= preparedTextLimit) preparedTexts_.clear();
        prepared = preparedTexts_.emplace(textKey, prepareText(runs, style, measurer)).first;
    }
    auto layout = std::make_shared<const TextLayout>(layoutText(*prepared->second, maxWidth, maxLines));
    textCache_.emplace(key, layout);
    return layout;
}

void TreeCore::armTick() {
    // Without a tick the old timer has to go, or it would cause a layout that nobody asked for any
    // more.
    if (!tickAt_) {
        tickTimer_.cancel();
        return;
    }
    std::weak_ptr<TreeHandle> weak = handle;
    tickTimer_ = queue.after(std::max(0.0, *tickAt_ - now()), [weak] {
        auto tree = weak.lock();
        if (tree && tree->core) tree->core->setNeedsLayout();
    });
}

// Starts at the parent, so a scroll view given here yields the one around it, not itself.
Element* TreeCore::findScrollAncestor(Element& element) const {
    for (Element* e = element.parent; e; e = e->parent) {
        if (e->node->isScrollView()) return e;
    }
    return nullptr;
}

void TreeCore::requestScroll(ScrollRequest request) {
    // Only the newest request is kept. It waits for layout, since the target's frame may not exist
    // or may be out of date until then.
    scrollRequest_ = std::move(request);
    setNeedsLayout();
}

// Runs after each layout pass. A fresh request sets the scroll and becomes the followed one; on
// later passes the followed request is computed again and the offset corrected when its target has
// moved, for instance because content above it got its real height.
void TreeCore::resolveScrollRequest(LayoutContext& context) {
    followMoved_ = false;
    const bool fresh = scrollRequest_.has_value();
    if (!fresh && !followed_) return;
    // Copied, because both places it can come from may be reset while it is still in use.
    const ScrollRequest request = fresh ? *scrollRequest_ : followed_->request;
    scrollRequest_.reset();
    Element* holder = nullptr;
    std::optional<Rect> rect;
    // A registered identity counts only if its element was placed. Otherwise the placed nodes are
    // asked in order, which finds identities a node knows of without an element registered for
    // them, and the first answer is taken.
    if (auto found = explicitIds_.find(request.id.hash()); found != explicitIds_.end() && isPlaced(*found->second)) {
        holder = found->second;
        rect = Rect{{0, 0}, holder->frame.size};
    } else {
        for (Element* e : placed_) {
            if (auto r = e->node->rectOfIdentity(*e, request.id, context)) {
                holder = e;
                rect = r;
                break;
            }
        }
    }
    Element* scrollView = holder && !holder->node->isScrollView() ? findScrollAncestor(*holder) : nullptr;
    // Ends the scroll when there is no placed target, no scroll view around it or no content, or
    // when a followed target now sits in another scroll view. The request was taken out above, so
    // it is not tried again.
    if (!scrollView || scrollView->children.empty() || (!fresh && followed_->scrollView != scrollView->id)) {
        followed_.reset();
        return;
    }
    // Into the coordinates of the scroll view's content.
    Point origin = rect->origin;
    // Adds up frames from the target upwards and stops at the scroll view's direct child without
    // adding that child's own origin, so the sum is relative to the content.
    for (Element* e = holder; e && e->parent != scrollView; e = e->parent) origin = origin + e->frame.origin;
    auto& state = runtime<ScrollState>(scrollView->id);
    // The farthest the content can scroll: 1000 high in a viewport of 400 gives 600, and content
    // smaller than the viewport gives 0.
    const double maxX = std::max(0.0, state.content.width - state.viewport.width);
    const double maxY = std::max(0.0, state.content.height - state.viewport.height);
    // Brings the anchor point of the target onto the same point of the viewport. A target at y 500
    // of height 40, anchored at 0.5 in a viewport of 400, gives 500 + 20 - 200 = 320; the clamp
    // keeps it within the content.
    const Point target{
        std::clamp(origin.x + request.anchor.x * rect->width() - request.anchor.x * state.viewport.width, 0.0, maxX),
        std::clamp(origin.y + request.anchor.y * rect->height() - request.anchor.y * state.viewport.height, 0.0,
                   maxY)};
    if (fresh) {
        const double time = now();
        if (request.animation) {
            // Read before the offset is overwritten, so a scroll that interrupts another goes on
            // from where the content is seen and does not jump. The mask 3 covers both
            // coordinates.
            const Point from = state.presented(time);
            state.animation = ActiveAnimation{3, {from.x, from.y}, {target.x, target.y}, time, *request.animation};
        } else {
            state.animation.reset();
        }
        // Set to the destination even when animated; ScrollState::presented gives the position on
        // the way.
        state.offset = target;
        followed_ = FollowedScroll{request, scrollView->id};
        followMoved_ = true;
        context.setNeedsAnotherPass();
        return;
    }
    // Differences of up to half a unit count as standing still, or rounding could keep corrections
    // going.
    const bool moved = std::abs(target.x - state.offset.x) > 0.5 || std::abs(target.y - state.offset.y) > 0.5;
    if (!moved) {
        // Standing where it aimed, and no longer on its way: done.
        if (!state.animation) followed_.reset();
        return;
    }
    // Corrections are counted only at rest. While the animation runs, the target may move as often
    // as it likes without using them up.
    if (!state.animation && ++followed_->corrections > maxScrollCorrections) {
        followed_.reset();
        return;
    }
    // On its way the animation bends towards the new target; at rest it steps there.
    state.offset = target;
    // Only the end changes. Start time and origin stay, so the animation still finishes when it
    // would have.
    if (state.animation) state.animation->to = {target.x, target.y};
    followMoved_ = true;
    context.setNeedsAnotherPass();
}

// Handles what went, then what stayed or came. The order matters: the first loop reads the
// transactions of surviving elements, and the second clears them.
void TreeCore::commitAnimations(double time) {
    // Views with a transition that were drawn and are gone now fade out
    // where they were, when the change that removed them is animated.
    for (auto it = lastDrawn_.begin(); it != lastDrawn_.end();) {
        auto existing = byId_.find(it->first);
        if (existing != byId_.end() && isPlaced(*existing->second)) {
            ++it;
            continue;
        }
        std::optional<Animation> animation;
        // The removed view has no element to ask, so its nearest ancestor still placed tells
        // whether the change was animated. If none of those remembered is left, or it carries no
        // animation, the view vanishes at once.
        for (std::uint64_t ancestor : it->second.ancestors) {
            auto a = byId_.find(ancestor);
            if (a != byId_.end() && isPlaced(*a->second)) {
                animation = a->second->transaction;
                break;
            }
        }
        if (animation) ghosts_.push_back({std::move(it->second.commands), time, *animation});
        it = lastDrawn_.erase(it);
    }

    std::vector<double> values;
    for (Element* e : placed_) {
        values.clear();
        // The order is fixed: four frame values, then the node's own data, then the fade as the
        // last value. Drawing relies on these positions.
        values.insert(values.end(), {e->frame.minX(), e->frame.minY(), e->frame.width(), e->frame.height()});
        e->node->appendAnimatableData(*e, values);
        const bool fades = e->attributes && e->attributes->transition == Transition::opacity;
        if (fades) values.push_back(1);
        // A view seen for the first time takes its values without animating. The exception is one
        // that fades, built under an animation: its last target is set to 0, so the comparison
        // below finds a change and animates it to 1.
        if (e->targets.empty()) {
            e->targets = values;
            if (!(fades && e->transaction)) {
                e->transaction.reset();
                continue;
            }
            e->targets.back() = 0;
        }
        // With a different number of values the indices no longer mean the same thing, so the
        // element jumps to the new ones and drops its animations.
        if (values.size() != e->targets.size()) {
            e->targets = values;
            e->animations.clear();
            e->transaction.reset();
            continue;
        }
        std::uint64_t mask = 0;
        // A mask has 64 bits; values beyond the first 64 change without animating.
        for (std::size_t i = 0; i < values.size() && i < 64; ++i) {
            if (values[i] != e->targets[i]) mask |= std::uint64_t{1} << i;
        }
        if (mask) {
            if (e->transaction) {
                // Taken before the old animations are stripped, so the new one starts from what is
                // on screen. If x is at 50 on its way from 0 to 100 and the target becomes 200, it
                // goes on from 50.
                std::vector<double> current = presented(*e, time);
                stripMask(e->animations, mask);
                e->animations.push_back({mask, std::move(current), values, time, *e->transaction});
            } else {
                // A change without an animation takes effect at once, and ends what was running on
                // those values while others carry on.
                stripMask(e->animations, mask);
            }
        }
        e->targets = values;
        // Used up here, so a later layout without a build, such as after a resize, does not
        // animate with it again.
        e->transaction.reset();
    }
}

std::vector<double> TreeCore::presented(const Element& element, double time) const {
    // Values no animation covers are at their targets. A new animation first takes its bits from
    // older ones, so no index is covered twice and the order of the list does not matter.
    std::vector<double> out = element.targets;
    for (const ActiveAnimation& a : element.animations) {
        const double fraction = a.animation.progress(time - a.start).fraction;
        for (std::size_t i = 0; i < out.size() && i < 64; ++i) {
            if (a.mask & (std::uint64_t{1} << i)) out[i] = a.from[i] + (a.to[i] - a.from[i]) * fraction;
        }
    }
    return out;
}

// Lifecycle.

void TreeCore::runLifecycle() {
    // Actions are collected while elements and records are walked, and run only at the end: they
    // are code of the views and may change state these loops read.
    std::vector<std::function<void()>> actions;
    const std::uint64_t generation = layoutGeneration_;
    for (Element* e : placed_) {
        if (!e->attributes || !e->attributes->hasLifecycle()) continue;
        const Attributes& a = *e->attributes;
        // A record exists from the first layout that places the element until one that does not,
        // so an insert that succeeds means the view has just appeared.
        auto [it, appeared] = lifecycle_.try_emplace(e->id);
        LifecycleRecord& record = it->second;
        record.generation = generation;
        // Refreshed at each layout, because once the view is gone its element can no longer be
        // asked.
        record.onDisappear = a.onDisappear;
        if (appeared) {
            for (const auto& action : a.onAppear) actions.push_back(action);
        }
        // If the number of handlers changed, old values cannot be matched to them by index. The
        // new values are then recorded and nothing is called.
        const bool changesKnown = !appeared && record.changeValues.size() == a.onChange.size();
        record.changeValues.resize(a.onChange.size());
        for (std::size_t i = 0; i < a.onChange.size(); ++i) {
            const ChangeHandler& handler = a.onChange[i];
            if (changesKnown ? record.changeValues[i] != handler.value : (appeared && handler.initial)) {
                actions.push_back(handler.action);
            }
            record.changeValues[i] = handler.value;
        }
        const bool tasksKnown = !appeared && record.taskValues.size() == a.tasks.size();
        // A different number of tasks restarts all of them, for the same reason. With the same
        // number, only a task whose value changed is cancelled and started again.
        if (!tasksKnown) {
            for (auto& task : record.tasks) task.cancel();
            record.tasks.clear();
            record.taskValues.clear();
        }
        for (std::size_t i = 0; i < a.tasks.size(); ++i) {
            const TaskHandler& handler = a.tasks[i];
            if (tasksKnown && record.taskValues[i] == handler.value) continue;
            TaskScope scope(queue);
            if (tasksKnown) {
                record.tasks[i].cancel();
                record.tasks[i] = scope;
                record.taskValues[i] = handler.value;
            } else {
                record.tasks.push_back(scope);
                record.taskValues.push_back(handler.value);
            }
            actions.push_back([work = handler.work, scope]() mutable { work(scope); });
        }
    }
    // Records not stamped by this layout belong to views that are no longer placed. Their tasks
    // are cancelled right away, while their actions wait for the end with the rest.
    for (auto it = lifecycle_.begin(); it != lifecycle_.end();) {
        if (it->second.generation == generation) {
            ++it;
            continue;
        }
        for (auto& task : it->second.tasks) task.cancel();
        for (const auto& action : it->second.onDisappear) actions.push_back(action);
        for (std::size_t i = 0; i < it->second.alertsShown.size(); ++i) {
            if (it->second.alertsShown[i]) {
                // Must be mixed just as in updateAlerts, or the host could not tell which alert to
                // close.
                const std::uint64_t alertId = Key::mix(it->first, i);
                actions.push_back([this, alertId] { owner.alertDismissed.emit(alertId); });
            }
        }
        it = lifecycle_.erase(it);
    }
    updateAlerts(actions);
    updateNavigationTitle(actions);
    for (auto& action : actions) {
        if (action) action();
    }
}

void TreeCore::updateAlerts(std::vector<std::function<void()>>& actions) {
    // Compares each binding with what the host was last told, so an alert is announced once when
    // its binding turns true and dismissed once when it turns false.
    for (Element* e : placed_) {
        if (!e->attributes || e->attributes->alerts.empty()) continue;
        LifecycleRecord& record = lifecycle_[e->id];
        const auto& alerts = e->attributes->alerts;
        record.alertsShown.resize(alerts.size(), false);
        for (std::size_t i = 0; i < alerts.size(); ++i) {
            const bool presented = alerts[i].isPresented.get();
            const std::uint64_t alertId = Key::mix(e->id, i);
            if (presented && !record.alertsShown[i]) {
                record.alertsShown[i] = true;
                std::weak_ptr<TreeHandle> weak = handle;
                AlertRequest request;
                request.id = alertId;
                request.alert = alerts[i].alert;
                const std::uint64_t ownerId = e->id;
                // The host may answer much later, so this holds the handle weakly and looks the
                // record up by id instead of keeping a reference to it.
                request.respond = [weak, ownerId, i, binding = alerts[i].isPresented, alert = alerts[i].alert](
                                      std::optional<std::size_t> button, const std::string& fieldText) {
                    auto tree = weak.lock();
                    if (!tree || !tree->core) return;
                    if (auto record = tree->core->lifecycle_.find(ownerId); record != tree->core->lifecycle_.end() &&
                                                                          i < record->second.alertsShown.size()) {
                        // Marked as not shown before the binding is cleared, so the next pass does
                        // not tell the host to dismiss an alert it has just answered.
                        record->second.alertsShown[i] = false;
                    }
                    // The text goes in before the button's action, which can then read what was
                    // typed.
                    if (alert.textField) alert.textField->text.set(fieldText);
                    if (button && *button < alert.buttons.size() && alert.buttons[*button].action) {
                        alert.buttons[*button].action();
                    }
                    binding.set(false);
                    // Checked again, since the action may have closed the window and with it the
                    // tree.
                    if (tree->core) tree->core->setNeedsBuild();
                };
                actions.push_back([this, request] { owner.alertPresented.emit(request); });
            } else if (!presented && record.alertsShown[i]) {
                record.alertsShown[i] = false;
                actions.push_back([this, alertId] { owner.alertDismissed.emit(alertId); });
            }
        }
    }
}

void TreeCore::updateNavigationTitle(std::vector<std::function<void()>>& actions) {
    std::optional<std::string> title;
    int titleDepth = -1;
    for (const Element* e : placed_) {
        if (!e->attributes || !e->attributes->navigationTitle) continue;
        int depth = 0;
        for (const Element* up = e->parent; up; up = up->parent) ++depth;
        // The deepest placed title wins, and among equally deep ones the first placed. With none
        // at all the title becomes empty, which is announced like any other change.
        if (depth > titleDepth) {
            title = e->attributes->navigationTitle;
            titleDepth = depth;
        }
    }
    if (title == navigationTitle) return;
    navigationTitle = std::move(title);
    actions.push_back([this] { owner.navigationTitleChanged.emit(); });
}

// Passes.

void TreeCore::update() {
    // Build, layout and lifecycle run in this order, as each needs the result of the one before.
    // Usually one pass is enough; work still flagged after the last one waits for the next update.
    for (int pass = 0; pass < maxUpdatePasses; ++pass) {
        if (needsBuild_) build();
        // A scroll that is animating moves the content, and so what is in
        // view, with every reading of the clock.
        if (needsLayout_ || (scrollAnimating_ && now() != lastLayoutTime_)) {
            layout();
            runLifecycle();
        }
        if (!needsBuild_ && !needsLayout_) break;
    }
}

const DrawingList& TreeCore::draw() {
    update();
    list_.clear();
    const double time = now();
    animating_ = false;
    frameRequested_ = false;
    for (Element* e : placed_) {
        // Removed only after the update, when the values already stand at their targets, so
        // dropping a finished animation changes nothing on screen.
        std::erase_if(e->animations, [time](const ActiveAnimation& a) {
            return a.animation.progress(time - a.start).finished;
        });
        if (!e->animations.empty()) animating_ = true;
    }
    refreshSelection();
    DrawContext context(*this, list_, time);
    if (root_) drawElement(*root_, {0, 0}, context);
    for (auto it = ghosts_.begin(); it != ghosts_.end();) {
        const auto progress = it->animation.progress(time - it->start);
        if (progress.finished) {
            it = ghosts_.erase(it);
            continue;
        }
        // Replays the commands recorded when the view was last drawn, above the live tree and with
        // falling opacity: at fraction 0.25 it is drawn at 0.75.
        list_.commands.push_back(draw::GroupBegin{1 - progress.fraction, Transform::identity(), std::nullopt});
        list_.commands.insert(list_.commands.end(), it->commands.begin(), it->commands.end());
        list_.commands.push_back(draw::GroupEnd{});
        animating_ = true;
        ++it;
    }
    if (scrollAnimating_) animating_ = true;
    if (frameRequested_) animating_ = true;
    // Queued, not run: the host shows the frame once the draw returns.
    for (auto& work : std::exchange(afterDraw_, {})) queue.async(std::move(work));
    return list_;
}

void TreeCore::afterDraw(std::function<void()> work) {
    afterDraw_.push_back(std::move(work));
    // Asks for a display even if nothing changed, since the work is only handed on at the end of a
    // draw.
    owner.needsDisplay.emit();
}

void TreeCore::drawElement(const Element& element, Point parentOrigin, DrawContext& context) {
    if (!isPlaced(element)) return;
    std::vector<double> animated;
    const double* values = element.targets.data();
    // Stands in for an element whose values have not been committed yet, which is then drawn at
    // its plain frame.
    double fallback[4] = {element.frame.minX(), element.frame.minY(), element.frame.width(), element.frame.height()};
    if (!element.animations.empty()) {
        animated = presented(element, context.now());
        values = animated.data();
    } else if (element.targets.size() < 4) {
        values = fallback;
    }
    // Added to the parent's origin as drawn, not as laid out, so children travel along with a
    // parent that is moving.
    const Point origin{parentOrigin.x + values[0], parentOrigin.y + values[1]};
    const Size size{values[2], values[3]};
    if (auto visible = context.visibleArea()) {
        // Skips the element and all below it. A view that ends 50 outside the visible area is
        // still drawn, one that ends 100 outside is not.
        if (!Rect{origin, size}.insetBy(-cullMargin, -cullMargin).intersects(*visible)) return;
    }
    const bool fades = element.attributes && element.attributes->transition == Transition::opacity;
    double fade = 1;
    if (fades && element.targets.size() > 4) {
        fade = values[element.targets.size() - 1];
        if (fade <= 0) return;
    }
    const std::size_t start = list_.commands.size();
    if (fade < 1) list_.commands.push_back(draw::GroupBegin{fade, Transform::identity(), std::nullopt});
    // The values may point into a local of this call, so a node must not keep them once its draw
    // has returned.
    context.stack_.push_back({&element, origin, size, values + 4});
    element.node->draw(element, context);
    context.stack_.pop_back();
    if (fade < 1) list_.commands.push_back(draw::GroupEnd{});
    if (fades) {
        Drawn& drawn = lastDrawn_[element.id];
        // Keeps everything this element and its children drew, for commitAnimations to turn into a
        // fade once the view is removed. Up to eight ancestors are noted, nearest first, which is
        // how far that search can reach.
        drawn.commands.assign(list_.commands.begin() + static_cast<std::ptrdiff_t>(start), list_.commands.end());
        drawn.ancestors.clear();
        for (const Element* a = element.parent; a && drawn.ancestors.size() < 8; a = a->parent) {
            drawn.ancestors.push_back(a->id);
        }
    }
}

}  // namespace detail

// Contexts.

Element& BuildContext::makeElement(const Node& node, const BuildScope& scope) {
    return core_.makeElement(node, scope);
}

Element* BuildContext::build(const View& view, const BuildScope& scope) {
    // An empty view gives no element, so callers have to expect null; buildChild simply adds
    // nothing to the parent.
    if (!view.node()) return nullptr;
    return view.node()->build(*this, scope);
}

Element* BuildContext::buildChild(Element& parent, const View& view, std::uint64_t step, const BuildScope& scope) {
    Element* child = build(view, scope.child(&parent, step));
    if (child) parent.children.push_back(child);
    return child;
}

void BuildContext::buildChildren(Element& parent, const std::vector<View>& views, std::uint64_t salt,
                                 const BuildScope& scope) {
    // A view that builds nothing still uses up its index, so the steps of its later siblings do
    // not depend on it.
    for (std::size_t i = 0; i < views.size(); ++i) buildChild(parent, views[i], Key::mix(salt, i), scope);
}

const EnvironmentValues* BuildContext::environment(const EnvironmentValues& base,
                                                   const std::function<void(EnvironmentValues&)>& change) {
    // The base is copied, so a change reaches only what is built with the result. The tree owns
    // the copy, and elements may point to it until the build after has finished.
    EnvironmentValues values = base;
    change(values);
    return core_.storeEnvironment(std::move(values));
}

Size LayoutContext::size(Element& element, ProposedSize proposal) {
    // Containers often ask for the same size several times within a pass. Nodes should measure
    // children through here, as a direct call would repeat the work of the whole subtree at each
    // level.
    if (const Size* known = element.sizes.find(core_.layoutGeneration(), proposal)) return *known;
    const Size size = element.node->sizeThatFits(element, proposal, *this);
    element.sizes.store(proposal, size);
    return size;
}

std::optional<double> LayoutContext::explicitGuide(Element& element, VerticalAlignment guide, Size size) {
    const std::pair question{guide, size};
    // The answer that there is no guide is cached as well: a null pointer means not asked yet, an
    // empty optional means asked and none.
    if (const auto* known = element.guides.find(core_.layoutGeneration(), question)) return *known;
    const std::optional<double> value = element.node->explicitGuide(element, guide, size, *this);
    element.guides.store(question, value);
    return value;
}

double LayoutContext::guide(Element& element, VerticalAlignment guide, Size size) {
    // A guide set by the view wins. Otherwise the position follows from the size: at height 40 the
    // center is 20, and a view without a text baseline uses its bottom edge, 40.
    if (auto value = explicitGuide(element, guide, size)) return *value;
    switch (guide) {
    case VerticalAlignment::top: return 0;
    case VerticalAlignment::center: return size.height / 2;
    case VerticalAlignment::bottom:
    case VerticalAlignment::firstTextBaseline: return size.height;
    }
    return 0;
}

double LayoutContext::guide(Element&, HorizontalAlignment guide, Size size) {
    switch (guide) {
    case HorizontalAlignment::leading: return 0;
    case HorizontalAlignment::center: return size.width / 2;
    case HorizontalAlignment::trailing: return size.width;
    }
    return 0;
}

void LayoutContext::place(Element& element, Size size) { core_.place(element, size, *this, visible_); }

const TextMeasurer& LayoutContext::measurer() const { return core_.measurer; }

std::shared_ptr<const TextLayout> LayoutContext::text(const std::vector<TextRun>& runs, const TextStyle& style,
                                                      std::optional<double> maxWidth, std::optional<int> maxLines) {
    return core_.text(fingerprint(runs), fingerprint(style), runs, style, maxWidth, maxLines);
}

std::shared_ptr<const TextLayout> LayoutContext::text(std::uint64_t runsKey, std::uint64_t styleKey,
                                                      const std::vector<TextRun>& runs, const TextStyle& style,
                                                      std::optional<double> maxWidth, std::optional<int> maxLines) {
    // For callers that already hold the keys. They have to match the runs and the style, since the
    // cache compares nothing else.
    return core_.text(runsKey, styleKey, runs, style, maxWidth, maxLines);
}

// Builds a child during layout. It inherits path, environment and transaction from the parent, but
// is not added to the parent's children; the caller has to do that for it to be placed.
Element* LayoutContext::buildChild(Element& parent, const View& view, std::uint64_t step) {
    BuildContext builder(core_);
    BuildScope scope;
    scope.path = parent.path;
    scope.depth = 0;
    scope.environment = parent.environment;
    scope.transaction = parent.transaction;
    return builder.build(view, scope.child(&parent, step));
}

Rect DrawContext::bounds(const Element& element) const {
    // Searched from the innermost element outwards and gives the animated bounds. An element not
    // being drawn right now gets its laid out size at the origin.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (it->element == &element) return {it->origin, it->size};
    }
    return {{0, 0}, element.frame.size};
}

const double* DrawContext::values(const Element& element) const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (it->element == &element) return it->values;
    }
    // Skips the four frame values, so the pointer starts at the node's own data. Null when there
    // is none.
    return element.targets.size() > 4 ? element.targets.data() + 4 : nullptr;
}

void DrawContext::drawChildren(const Element& element) {
    for (const Element* child : element.children) drawChild(*child);
}

void DrawContext::drawChild(const Element& child) {
    // The parent is the element on top of the stack, so this belongs inside that node's draw.
    const Point origin = stack_.empty() ? Point{} : stack_.back().origin;
    core_.drawElement(child, origin, *this);
}

Rgba DrawContext::resolve(const Color& color, const Element& element) const {
    return element.environment->resolve(color);
}

ResolvedPaint DrawContext::resolve(const Paint& paint, const Element& element, const Rect& box) const {
    ResolvedPaint out;
    switch (paint.kind()) {
    case Paint::Kind::color: out.color = resolve(paint.color(), element); break;
    case Paint::Kind::tint: out.color = resolve(element.environment->tint, element); break;
    case Paint::Kind::material:
        out.kind = ResolvedPaint::Kind::material;
        out.material = paint.material();
        out.color = resolve(Color::dynamic(Color::gray(0.97, 0.8), Color::gray(0.16, 0.8)), element);
        break;
    case Paint::Kind::linearGradient:
        out.kind = ResolvedPaint::Kind::linearGradient;
        for (const GradientStop& stop : paint.gradient().stops) {
            out.stops.push_back({resolve(stop.color, element), stop.location});
        }
        // The ends of a gradient are relative and become points in the box, so the same paint
        // stretches with whatever it fills.
        out.start = paint.gradient().start.in(box);
        out.end = paint.gradient().end.in(box);
        break;
    }
    return out;
}

ResolvedPaint DrawContext::foreground(const Element& element, const Rect& box) const {
    const auto& paint = element.environment->foreground;
    return paint ? resolve(*paint, element, box) : resolve(Paint(Color::primaryLabel()), element, box);
}

void InteractionContext::showMenu(const Element& element, std::vector<MenuItem> items) {
    core_.showMenu(element, std::move(items));
}

void InteractionContext::focus(const Element& element) { core_.focus(element.id); }

void InteractionContext::setNeedsBuild() { core_.setNeedsBuild(); }

// Components.

Element* ComponentNodeBase::build(BuildContext& context, const BuildScope& scope) const {
    BuildScope inner = scope;
    // Mixing in the type gives a different component at the same place a record of its own, so it
    // does not inherit state that was not meant for it.
    inner.path = Key::mix(scope.path, typeHash());
    inner.depth = 0;
    detail::ComponentRecord& record = context.core().component(inner.path);
    // The body subscribes anew each time it runs. Without this, connections would pile up with
    // each build.
    record.observations.clear();
    ViewContext viewContext(context.core(), record, *scope.environment);
    // The content may go at the end of this call, because makeElement takes shared ownership of
    // the node behind each element.
    const View content = body(viewContext);
    return context.build(content, inner);
}

// Empty on the first request for a name, for the caller to fill. The same name within one
// component gives the same slot.
std::shared_ptr<detail::StateSlotBase>& ViewContext::slot(std::string_view name) {
    return record_.slots[std::string(name)];
}

std::function<void(const std::optional<Animation>&)> ViewContext::changeHandler() const {
    return core_.changeHandler();
}

void ViewContext::keep(Connection connection) { record_.observations.push_back(std::move(connection)); }

std::function<void()> ViewContext::rebuild() const {
    auto handler = core_.changeHandler();
    return [handler] { handler(std::nullopt); };
}

ScrollProxy ViewContext::scrollProxy() const { return ScrollProxy(core_.handle); }

std::function<void(std::function<void()>)> ViewContext::afterDraw() const {
    std::weak_ptr<detail::TreeHandle> weak = core_.handle;
    return [weak](std::function<void()> work) {
        auto tree = weak.lock();
        if (tree && tree->core) tree->core->afterDraw(std::move(work));
    };
}

MainQueue& ViewContext::queue() const { return core_.queue; }

const Clock& ViewContext::clock() const { return core_.queue.clock(); }

void ScrollProxy::scrollTo(Key id, UnitPoint anchor, std::optional<Animation> animation) const {
    auto tree = tree_.lock();
    // Does nothing once the tree is gone, so a proxy may be kept for longer than the window.
    if (tree && tree->core) tree->core->requestScroll({id, anchor, animation});
}

void MenuRequest::choose(const std::vector<std::size_t>& path) const {
    // Each number picks an item one level further down: {2, 0} is the first child of the third
    // item. An index out of range or an empty path does nothing, and only the last item can act.
    const std::vector<MenuItem>* level = &items;
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
        if (path[depth] >= level->size()) return;
        const MenuItem& item = (*level)[path[depth]];
        if (depth + 1 == path.size()) {
            if (item.isEnabled && item.action && item.kind != MenuItem::Kind::submenu) item.action();
            return;
        }
        level = &item.children;
    }
}

// The tree.

ViewTree::ViewTree(std::function<View()> root, const TextMeasurer& measurer, MainQueue& queue,
                   EnvironmentValues environment)
    : core_(std::make_unique<detail::TreeCore>(*this, std::move(root), measurer, queue, std::move(environment))) {}

// Defined here because deleting the core needs its complete type.
ViewTree::~ViewTree() = default;

void ViewTree::setSize(Size size) {
    // Hosts may report the same size repeatedly, and this spares a layout. A new size needs no
    // build, only a layout.
    if (core_->windowSize == size) return;
    core_->windowSize = size;
    core_->setNeedsLayout();
}

Size ViewTree::size() const { return core_->windowSize; }

Size ViewTree::fittingSize(ProposedSize proposal) {
    // Brings the tree up to date first, so there is a root to measure. Asking for a size places
    // nothing, so what is shown stays as it is.
    core_->update();
    Element* root = core_->rootElement();
    if (!root) return {};
    LayoutContext context(*core_);
    return context.size(*root, proposal);
}

const EnvironmentValues& ViewTree::environment() const { return core_->rootEnvironment; }

void ViewTree::setEnvironment(EnvironmentValues environment) {
    // Assigned in place, since elements may point to this object; the build requested next passes
    // the new values down.
    core_->rootEnvironment = std::move(environment);
    core_->setNeedsBuild();
}

void ViewTree::setNeedsBuild() { core_->setNeedsBuild(); }

void ViewTree::update() { core_->update(); }

const DrawingList& ViewTree::draw() { return core_->draw(); }

bool ViewTree::isAnimating() const { return core_->isAnimating(); }

ScrollProxy ViewTree::scrollProxy() const { return ScrollProxy(core_->handle); }

const std::optional<std::string>& ViewTree::navigationTitle() const { return core_->navigationTitle; }

AccessibilityTree ViewTree::accessibility() const { return AccessibilityTree(core_->handle); }

ViewTree::Stats ViewTree::stats() const {
    return {core_->builtCount(), core_->placedCount(), core_->builds, core_->layouts};
}

}  // namespace tovira::kit
