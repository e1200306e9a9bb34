#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/main_queue.h"
#include "base/signal.h"
#include "ui/kit/build_context.h"
#include "ui/kit/draw_context.h"
#include "ui/kit/drawing_list.h"
#include "ui/kit/element.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/task_scope.h"
#include "ui/kit/text_layout.h"
#include "ui/kit/text_selection.h"
#include "ui/kit/view.h"
#include "ui/kit/view_tree.h"

namespace tovira::kit::detail {

// The view state of one component at one place.
struct ComponentRecord {
    std::unordered_map<std::string, std::shared_ptr<StateSlotBase>> slots;
    std::vector<Connection> observations;
    std::uint64_t generation = 0;
};

// State of the tree's own that belongs to one element's identity (a scroll
// offset, a lazy list's row heights, a split view's width).
struct RuntimeState {
    virtual ~RuntimeState() = default;
};

struct LifecycleRecord {
    std::vector<std::function<void()>> onDisappear;
    std::vector<Key> changeValues;
    std::vector<Key> taskValues;
    std::vector<TaskScope> tasks;
    std::vector<bool> alertsShown;
    std::uint64_t generation = 0;
};

// A view removed in an animated change that fades out where it was drawn.
struct Ghost {
    std::vector<DrawCommand> commands;
    double start = 0;
    Animation animation = Animation::linear(0);
};

struct ScrollRequest {
    Key id;
    UnitPoint anchor;
    std::optional<Animation> animation;
};

// The scroll state of one scroll view.
struct ScrollState final : RuntimeState {
    Point offset;
    Size viewport;
    Size content;
    std::optional<ActiveAnimation> animation;  // of the two offset values
    Point presented(double now) const;
};

// Lets handles that outlive the tree (state slots, scroll proxies, timers)
// reach it only while it exists.
struct TreeHandle {
    TreeCore* core = nullptr;
};

// Everything a ViewTree holds and does; the contexts and nodes reach it.
class TreeCore {
public:
    TreeCore(ViewTree& owner, std::function<View()> root, const TextMeasurer& measurer, MainQueue& queue,
             EnvironmentValues environment);
    ~TreeCore();

    // Passes.
    void update();
    const DrawingList& draw();
    bool isAnimating() const { return animating_; }
    void setNeedsBuild(std::optional<Animation> animation = std::nullopt);
    void setNeedsLayout();
    std::function<void(const std::optional<Animation>&)> changeHandler();

    // Build.
    Element& makeElement(const Node& node, const BuildScope& scope);
    const EnvironmentValues* storeEnvironment(EnvironmentValues values);
    ComponentRecord& component(std::uint64_t path);
    template <class T>
    T& runtime(std::uint64_t id);
    bool isPressed(std::uint64_t id) const { return pressed_ == id && pressInside_; }
    // Whether `key` differs from what the `animation` modifier at `id` saw last.
    bool animationValueChanged(std::uint64_t id, const Key& key);
    void registerExplicitId(const Key& key, Element& element);
    Date wallNow() const { return queue.clock().now(); }
    double now() const { return queue.clock().uptime(); }
    void scheduleTick(double uptime);
    void scheduleRebuild(double uptime);

    // Layout.
    void place(Element& element, Size size, LayoutContext& context, std::optional<Rect> visible);
    std::shared_ptr<const TextLayout> text(std::uint64_t runsKey, std::uint64_t styleKey,
                                           const std::vector<TextRun>& runs, const TextStyle& style,
                                           std::optional<double> maxWidth, std::optional<int> maxLines);
    std::uint64_t layoutGeneration() const { return layoutGeneration_; }
    void noteScrollAnimating() { scrollAnimating_ = true; }
    void requestAnimationFrame() { frameRequested_ = true; }
    // Queued for the main queue at the end of the next draw, which it asks for.
    void afterDraw(std::function<void()> work);
    bool isPlaced(const Element& element) const { return element.placedGeneration == layoutGeneration_; }

    // Drawing.
    void drawElement(const Element& element, Point parentOrigin, DrawContext& context);
    std::vector<double> presented(const Element& element, double now) const;

    // Queries and input (view_tree_input.cpp).
    Element* element(std::uint64_t id) const;
    Rect absoluteFrame(const Element& element) const;
    double absoluteOpacity(const Element& element) const;
    Element* hitTest(Point point) const;
    std::vector<Element*> find(const Query& query) const;
    std::string accessibilityLabel(const Element& element) const;
    // The control a view stands for: itself or the one around it, else the
    // first one inside it.
    Element* controlFor(Element& element) const;
    bool press(Element& element, std::optional<Point> local);
    void showMenu(const Element& element, std::vector<MenuItem> items, std::optional<Point> at = std::nullopt);
    void focus(std::optional<std::uint64_t> id);
    void pointerDown(Point point, PointerButton button, int clickCount, Modifiers modifiers);
    void pointerMove(Point point);
    void pointerUp(Point point);
    void pointerExit();
    bool scroll(Point point, double dx, double dy);
    bool keyPress(const KeyEvent& event);
    std::vector<TextFieldInfo> textFields() const;
    std::vector<std::uint64_t> focusOrder() const;
    std::optional<std::string> tooltip(Point point) const;
    void requestScroll(ScrollRequest request);
    std::vector<MenuItem> contextMenuItems(Point point) const;

    // Text selection (view_tree_selection.cpp).
    Element* selectableTextAt(Point point) const;
    std::optional<std::string> selectedText();
    bool selectAll(std::optional<Point> point);
    void clearSelection();
    // What a selectable text being drawn has selected.
    std::optional<TextRange> selectedRange(const Element& text) const;

    ViewTree& owner;
    const TextMeasurer& measurer;
    MainQueue& queue;
    std::shared_ptr<TreeHandle> handle;
    EnvironmentValues rootEnvironment;
    Size windowSize;
    std::optional<std::uint64_t> focusedId;
    std::optional<std::string> navigationTitle;

    Element* rootElement() const { return root_; }
    std::size_t builtCount() const { return arena_.size(); }
    std::size_t placedCount() const { return placed_.size(); }
    std::size_t builds = 0;
    std::size_t layouts = 0;

private:
    void build();
    void layout();
    void finishBuild();
    void commitAnimations(double now);
    void runLifecycle();
    void updateAlerts(std::vector<std::function<void()>>& actions);
    void updateNavigationTitle(std::vector<std::function<void()>>& actions);
    void resolveScrollRequest(LayoutContext& context);
    void armTick();
    Element* findScrollAncestor(Element& element) const;
    // A primary press that lands on a selectable text (and not on a control)
    // starts a selection; any other clears it.
    bool selectionPress(Point point, Element* target, int clickCount, bool extend);
    void selectionDrag(Point point);
    bool selectionKey(const KeyEvent& event);
    std::uint64_t selectionRun(const Element& text) const;
    std::vector<RunText> runTexts(std::uint64_t run) const;
    // The selection changed: its copy and what it was made over are kept
    // for while its texts are not laid out; a settled change is announced.
    void selectionDidChange(bool settled);
    // Before drawing: the ranges to draw, or the selection cleared when its
    // texts changed or went for good.
    void refreshSelection();

    std::function<View()> rootView_;
    View builtRoot_;
    Element* root_ = nullptr;
    std::deque<Element> arena_;
    std::deque<Element> previousArena_;
    std::deque<EnvironmentValues> environments_;
    std::deque<EnvironmentValues> previousEnvironments_;
    std::unordered_map<std::uint64_t, Element*> byId_;
    std::unordered_map<std::uint64_t, Element*> previousById_;
    std::unordered_map<std::uint64_t, Element*> explicitIds_;
    std::unordered_map<std::uint64_t, ComponentRecord> components_;
    struct RuntimeRecord {
        std::unique_ptr<RuntimeState> state;
        std::uint64_t generation = 0;
    };
    std::unordered_map<std::uint64_t, RuntimeRecord> runtime_;
    std::unordered_map<std::uint64_t, LifecycleRecord> lifecycle_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const TextLayout>> textCache_;
    // Texts measured once, by runs and style, for laying out at new widths.
    std::unordered_map<std::uint64_t, std::shared_ptr<const PreparedText>> preparedTexts_;

    std::uint64_t buildGeneration_ = 0;
    std::uint64_t layoutGeneration_ = 0;
    bool needsBuild_ = true;
    bool needsLayout_ = true;
    bool buildUnfinished_ = false;
    std::optional<Animation> pendingTransaction_;
    bool animating_ = false;
    bool scrollAnimating_ = false;
    bool frameRequested_ = false;
    std::vector<std::function<void()>> afterDraw_;
    double lastLayoutTime_ = 0;

    std::vector<Element*> placed_;
    DrawingList list_;
    struct Drawn {
        std::vector<DrawCommand> commands;
        std::vector<std::uint64_t> ancestors;
    };
    std::unordered_map<std::uint64_t, Drawn> lastDrawn_;
    std::vector<Ghost> ghosts_;
    std::optional<ScrollRequest> scrollRequest_;
    // The last scroll to an identity, held until what it scrolled to stands
    // still: rows measured on the way (a lazy stack's estimates giving way to
    // real heights) move its target, and the scroll follows them.
    struct FollowedScroll {
        ScrollRequest request;
        std::uint64_t scrollView = 0;
        int corrections = 0;
    };
    std::optional<FollowedScroll> followed_;
    bool followMoved_ = false;

    std::optional<double> tickAt_;
    std::optional<double> rebuildAt_;
    TimerHandle tickTimer_;
    TimerHandle rebuildTimer_;

    // Pointer state.
    std::uint64_t pressed_ = 0;
    bool pressInside_ = false;
    std::uint64_t dragging_ = 0;
    Point dragStart_;
    bool dragStarted_ = false;
    std::unordered_set<std::uint64_t> hovered_;

    // Text selection.
    std::vector<Element*> selectableTexts_;
    TextSelection selection_;
    bool selecting_ = false;
    std::string selectionCopy_;
    std::uint64_t selectionContent_ = 0;
    // The views around the selection's run, innermost first, to tell a run
    // scrolled out of a lazy list from one that is gone.
    std::vector<std::uint64_t> selectionAncestors_;
    std::unordered_map<std::uint64_t, TextRange> drawnRanges_;
};

template <class T>
T& TreeCore::runtime(std::uint64_t id) {
    RuntimeRecord& record = runtime_[id];
    record.generation = buildGeneration_;
    if (!dynamic_cast<T*>(record.state.get())) record.state = std::make_unique<T>();
    return static_cast<T&>(*record.state);
}

}  // namespace tovira::kit::detail
