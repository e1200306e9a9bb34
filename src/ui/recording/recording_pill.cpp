/*
 * Keeps the floating pill in step with the recorder, the call offers and the main window. Signal
 * changes and window events are deferred through later() to update(), which picks a mode and ends
 * in show() or hide(); show() sets the content and leaves size and position to place(). Pointer
 * events come back from the content through handlePointer() and handleRelease(), which move the
 * panel, store its corner or open the main window. Deferred work and the content's callbacks check
 * self_ first, so they do nothing once the controller is destroyed.
 */
#include "ui/recording/recording_pill.h"

#include <cstdio>
#include <sstream>

#include "ui/recording/panel_content.h"
#include "ui/recording/pill_view.h"

namespace tovira {

namespace {

// Where the default place is measured against when no screen is known.
constexpr kit::Rect fallbackScreen{{0, 0}, {1440, 900}};
constexpr double screenRightInset = 20;
constexpr double screenTopInset = 12;

// %g keeps six significant digits and drops trailing zeros: 20 becomes "20" and 1234.567 becomes
// "1234.57".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

RecordingPill::RecordingPill(Services services)
    : recorder_(services.recorder),
      calls_(services.calls),
      showRecording_(std::move(services.showRecording)),
      main_(services.main),
      defaults_(services.defaults),
      makePanel_(std::move(services.makePanel)),
      screens_(std::move(services.screens)),
      activate_(std::move(services.activate)),
      openMainWindow_(std::move(services.openMainWindow)),
      self_(std::make_shared<RecordingPill*>(this)) {
    // `elapsed` changes once a second while recording, so a running
    // recording is re-evaluated (and its growing timer re-measured) as often.
    auto changed = [this](const auto&) { later([this] { update(); }); };
    // All five signals lead to the same deferred update(), which reads the current values afresh,
    // so neither the order nor the number of notifications matters.
    observers_.push_back(recorder_.startedAt().observe(changed));
    observers_.push_back(recorder_.isStarting().observe(changed));
    observers_.push_back(recorder_.elapsed().observe(changed));
    observers_.push_back(calls_.offer().observe(changed));
    observers_.push_back(calls_.ended().observe(changed));
}

// Dropping self_ first turns work still waiting in the main queue into a no-op; clearing the
// observers then ends the signals' calls into this object.
RecordingPill::~RecordingPill() {
    self_.reset();
    observers_.clear();
}

// The work passed in captures a bare `this`, so the weak pointer has to be tested when the queue
// runs it, not when it is queued.
void RecordingPill::later(std::function<void()> work) {
    main_.async([weak = std::weak_ptr<RecordingPill*>(self_), work = std::move(work)] {
        if (weak.lock()) work();
    });
}

// Evaluates at once rather than a turn later, so a live pill already on screen gives way as soon
// as a visible window registers.
void RecordingPill::registerWindow(std::weak_ptr<MainWindowHandle> window, std::function<void()> openWindow) {
    window_ = std::move(window);
    update();
    openWindow_ = std::move(openWindow);
}

void RecordingPill::windowStateChanged() {
    later([this] { update(); });
}

// A window that was destroyed or never registered counts as not visible, which lets the live pill
// appear during a recording.
bool RecordingPill::mainWindowVisible() const {
    const std::shared_ptr<MainWindowHandle> window = window_.lock();
    return window && window->isVisible() && !window->isMiniaturized() && window->isOccludedVisible();
}

// A running recording takes precedence over an offer. When its call has ended, a visible main
// window gets the separate card, and otherwise the question joins the live pill; with no ended
// call, the pill shows only while the window is out of sight.
void RecordingPill::update() {
    const bool visible = mainWindowVisible();
    if (recorder_.isRecording()) {
        if (const std::optional<DetectedCall>& ended = calls_.ended().get()) {
            show(visible ? Mode::ended(*ended) : Mode::asking(*ended));
        } else if (visible) {
            hide();
        } else {
            show(Mode::recording());
        }
        return;
    }
    const std::optional<DetectedCall>& offer = calls_.offer().get();
    // An offer is withheld while a recording is starting, so its card goes away before the
    // recording itself is running.
    if (offer && !recorder_.isStarting().get()) {
        show(Mode::offer(*offer));
    } else {
        hide();
    }
}

// The panel is kept for the next show, but the mode is cleared, so that show sets the content
// again and picks a fresh position instead of resizing in place.
void RecordingPill::hide() {
    if (panel_) panel_->orderOut();
    mode_.reset();
}

void RecordingPill::show(const Mode& mode) {
    if (!panel_) {
        panel_ = makePanel_();
        // Without a panel the mode stays empty, so the next update() tries to make one again.
        if (!panel_) return;
    }
    // Read before mode_ is overwritten, because place() needs the old kind to tell a resize from a
    // new placement.
    const std::optional<Mode::Kind> previousKind = mode_ ? std::optional(mode_->kind()) : std::nullopt;
    // An equal mode keeps its content and is only measured again. This also ends the deferred
    // update() queued below: its second pass finds the mode unchanged and queues nothing more.
    if (mode_ != mode) {
        mode_ = mode;
        panel_->setContent(PillView{
            .content = PanelContent{.mode = mode, .recorder = &recorder_, .calls = &calls_},
            .dragsByLine = mode.kind() == Mode::Kind::live,
            .onPointer =
                [weak = std::weak_ptr<RecordingPill*>(self_)](kit::Point location) {
                    if (auto self = weak.lock()) (*self)->handlePointer(location);
                },
            .onRelease =
                [weak = std::weak_ptr<RecordingPill*>(self_)] {
                    if (auto self = weak.lock()) (*self)->handleRelease();
                },
            .open =
                [weak = std::weak_ptr<RecordingPill*>(self_)] {
                    if (auto self = weak.lock()) (*self)->open();
                },
        });
        // The new content's size is known once it is laid out.
        later([this] { update(); });
    }
    place(previousKind, mode.kind());
}

// Within one kind a visible panel keeps its place and only changes size, so going from the plain
// live pill to the one with the question does not jump. A hidden panel or a change of kind is
// positioned anew.
void RecordingPill::place(std::optional<Mode::Kind> previousKind, Mode::Kind kind) {
    const kit::Size wanted = panel_->fittingSize();
    if (previousKind && panel_->isVisible() && *previousKind == kind) {
        const kit::Rect frame = panel_->frame();
        // With a right edge at 1200, growing from 200 to 220 points wide moves the left edge from
        // 1000 to 980.
        if (frame.size != wanted) {
            // The top-right corner stays: a growing timer widens the pill
            // towards the left, a question extends it downwards.
            panel_->setFrame({{frame.maxX() - wanted.width, frame.minY()}, wanted}, true);
        }
        return;
    }
    std::optional<kit::Point> origin;
    // Only the live pill returns to the remembered corner; cards go to the default place.
    if (kind == Mode::Kind::live) origin = savedOrigin(wanted);
    panel_->setFrame({origin.value_or(defaultOrigin(wanted)), wanted}, false);
    panel_->orderFront();
}

kit::Point RecordingPill::defaultOrigin(kit::Size size) const {
    const std::vector<kit::Rect> screens = screens_ ? screens_() : std::vector<kit::Rect>{};
    const kit::Rect screen = screens.empty() ? fallbackScreen : screens.front();
    // On the fallback screen a pill 200 points wide lands at x = 1440 - 200 - 20 = 1220, y = 12.
    return {screen.maxX() - size.width - screenRightInset, screen.minY() + screenTopInset};
}

std::optional<kit::Point> RecordingPill::savedOrigin(kit::Size size) const {
    const std::optional<std::string> stored = defaults_.stringValue(originKey);
    if (!stored) return std::nullopt;
    const kit::Point origin = pointFromText(*stored);
    // For a pill 180 points wide the inset is 60 a side, leaving the central 60. At x = 1350 on a
    // screen ending at 1440 that part spans 1410 to 1470 and still touches the screen, so the
    // corner is accepted although the pill hangs over the edge.
    const kit::Rect middle = kit::Rect{origin, size}.insetBy(size.width / 3, size.height / 3);
    for (const kit::Rect& screen : screens_ ? screens_() : std::vector<kit::Rect>{}) {
        if (screen.intersects(middle)) return origin;
    }
    return std::nullopt;
}

void RecordingPill::saveOrigin(const kit::Rect& frame) { defaults_.set(originKey, Json(pointText(frame.origin))); }

std::string RecordingPill::pointText(kit::Point point) { return "{" + number(point.x) + ", " + number(point.y) + "}"; }

kit::Point RecordingPill::pointFromText(const std::string& text) {
    std::istringstream in(text);
    char open = 0;
    char comma = 0;
    char close = 0;
    double x = 0;
    double y = 0;
    // Extraction skips white space, so the blank that pointText() writes after the comma is
    // accepted; a missing brace, comma or number gives (0, 0).
    if (in >> open >> x >> comma >> y >> close && open == '{' && comma == ',' && close == '}') return {x, y};
    return {0, 0};
}

void RecordingPill::handlePointer(kit::Point location) {
    if (!panel_) return;
    // The handle's coordinates move with the panel; the desktop's do not.
    const kit::Point origin = panel_->frame().origin;
    // With the panel at (1000, 12), a pointer at (30, 10) inside it is at (1030, 22) on the
    // desktop.
    const kit::Point mouse = origin + location;
    // The first event of a gesture only records the press; later ones move the panel when the
    // handle returns a new origin.
    if (!handle_.isPressed()) {
        handle_.press(mouse, origin);
    } else if (const std::optional<kit::Point> moved = handle_.drag(mouse)) {
        panel_->setOrigin(*moved);
    }
}

// The corner is stored once, when a drag ends, rather than at each step of the move. A release
// that counts as a click opens the main window instead.
void RecordingPill::handleRelease() {
    switch (handle_.release()) {
        case DragHandle::Release::none: break;
        case DragHandle::Release::click: open(); break;
        case DragHandle::Release::moved:
            if (panel_) saveOrigin(panel_->frame());
            break;
    }
}

// Activates the application, then takes the first route available: raise a window that is visible
// or minimized, else reopen it through the registered callback, else use the fallback service. The
// recording is shown last, after the window has been asked for.
void RecordingPill::open() {
    if (activate_) activate_();
    const std::shared_ptr<MainWindowHandle> window = window_.lock();
    if (window && (window->isVisible() || window->isMiniaturized())) {
        window->deminiaturize();
        window->makeKeyAndOrderFront();
    } else if (openWindow_) {
        openWindow_();
    } else if (openMainWindow_) {
        openMainWindow_();
    }
    if (showRecording_) showRecording_();
}

}  // namespace tovira
