#include "ui/qt/covering_windows.h"

#include "ui/qt/qt_keywords.h"

#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <optional>
#include <set>

#include "ui/qt/union_covers.h"
#include "ui/qt/x11_connection.h"

namespace tovira::qt {

namespace {

constexpr std::uint32_t everyDesktop = 0xFFFFFFFF;
// A window manager's frames nest a client a level or two deep; a chain
// longer than this is no window manager's.
constexpr int deepestFrame = 16;
// Rounds of events read and judged before the rest waits for the next turn
// of the event loop, so that a stream of them (a window dragged over ours)
// never holds the loop.
constexpr int roundsAtOnce = 8;

}  // namespace

struct CoveringWindows::Watch final : public QObject {
    Watch(CoveringWindows& owner, X11Connection x11, std::uint32_t window,
          std::function<std::vector<std::uint32_t>()> ignored)
        : owner(owner), x11(std::move(x11)), window(window), ignored(std::move(ignored)) {
        stackingAtom = this->x11.atom("_NET_CLIENT_LIST_STACKING");
        currentDesktopAtom = this->x11.atom("_NET_CURRENT_DESKTOP");
        hiddenAtom = this->x11.atom("_NET_WM_STATE_HIDDEN");
        // The root tells of its properties (the stacking order, the
        // workspace) and of its children, the top-level frames: each one
        // mapped, unmapped, moved, resized, restacked, reparented or gone.
        this->x11.selectEvents(this->x11.root(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        this->x11.flush();
        notifier = std::make_unique<QSocketNotifier>(this->x11.fileDescriptor(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { read(); });
        covered = judge();
        // What came in while judging.
        read();
    }

    // The events that came in, and a new judgement when any of them may
    // change it. Judging asks the server, and its answers may bring more
    // events along, which xcb keeps without the socket telling again.
    void read() {
        for (int round = 0; round < roundsAtOnce; ++round) {
            const std::vector<X11Connection::Event> events = x11.takeEvents();
            if (events.empty()) {
                // A connection the server broke off stays readable for ever.
                if (x11.isBroken()) notifier->setEnabled(false);
                return;
            }
            if (std::none_of(events.begin(), events.end(), [this](const auto& event) { return concerns(event); })) {
                continue;
            }
            const bool now = judge();
            if (now != covered) {
                covered = now;
                owner.changed.emit();
            }
        }
        QMetaObject::invokeMethod(this, [this] { read(); }, Qt::QueuedConnection);
    }

    bool concerns(const X11Connection::Event& event) const {
        if (event.reportedOn != x11.root()) return false;
        switch (event.type) {
            case XCB_PROPERTY_NOTIFY: return event.atom == stackingAtom || event.atom == currentDesktopAtom;
            // A client into its frame or out of it: the frames change.
            case XCB_REPARENT_NOTIFY: return true;
            case XCB_CONFIGURE_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_DESTROY_NOTIFY:
            case XCB_CIRCULATE_NOTIFY:
                // The window manager's stacking order names the windows
                // above ours, and it changes when another comes above; the
                // server's own order changes with any frame.
                return !byWindowManager || concerned.contains(event.window);
            default: return false;
        }
    }

    // The child of the root that holds `client`: its frame, or the client
    // itself under a window manager that draws none.
    std::optional<std::uint32_t> frameOf(std::uint32_t client) const {
        std::uint32_t current = client;
        for (int depth = 0; depth < deepestFrame; ++depth) {
            const std::optional<X11Connection::Tree> tree = x11.tree(current);
            if (!tree) return std::nullopt;
            if (tree->parent == x11.root() || tree->parent == 0) return current;
            current = tree->parent;
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> desktopOf(std::uint32_t client) const {
        const std::vector<std::uint32_t> desktop = x11.listProperty(client, "_NET_WM_DESKTOP");
        return desktop.empty() ? std::nullopt : std::optional(desktop.front());
    }

    bool isHidden(std::uint32_t client) const {
        const std::vector<std::uint32_t> states = x11.listProperty(client, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), hiddenAtom) != states.end();
    }

    // The top-level frames stacked above ours that may hide it, by the
    // window manager's order when it keeps one, else by the server's.
    std::vector<std::uint32_t> framesAbove(std::uint32_t ours) {
        concerned = {ours};
        std::set<std::uint32_t> skipped;
        for (const std::uint32_t id : ignored ? ignored() : std::vector<std::uint32_t>{}) {
            if (const auto frame = frameOf(id)) skipped.insert(*frame);
        }
        std::vector<std::uint32_t> above;
        const std::vector<std::uint32_t> stacking = x11.listProperty(x11.root(), "_NET_CLIENT_LIST_STACKING");
        byWindowManager = !stacking.empty();
        if (byWindowManager) {
            // Bottom first, as EWMH has it.
            const auto at = std::find(stacking.begin(), stacking.end(), window);
            if (at == stacking.end()) return {};
            const std::optional<std::uint32_t> desktop = desktopOf(window);
            for (auto client = at + 1; client != stacking.end(); ++client) {
                const std::optional<std::uint32_t> frame = frameOf(*client);
                if (!frame) continue;
                concerned.insert(*frame);
                if (skipped.contains(*frame) || isHidden(*client)) continue;
                const std::optional<std::uint32_t> theirs = desktopOf(*client);
                if (desktop && theirs && *desktop != *theirs && *desktop != everyDesktop && *theirs != everyDesktop) continue;
                above.push_back(*frame);
            }
            return above;
        }
        const std::optional<X11Connection::Tree> root = x11.tree(x11.root());
        if (!root) return {};
        const auto at = std::find(root->children.begin(), root->children.end(), ours);
        if (at == root->children.end()) return {};
        for (auto frame = at + 1; frame != root->children.end(); ++frame) {
            if (skipped.contains(*frame)) continue;
            // Menus and tooltips place themselves and go again; the windows
            // a user works in are managed.
            const std::optional<X11Connection::Attributes> attributes = x11.attributes(*frame);
            if (attributes && !attributes->overrideRedirect) above.push_back(*frame);
        }
        return above;
    }

    bool judge() {
        const std::optional<std::uint32_t> ours = frameOf(window);
        if (!ours) {
            concerned.clear();
            return false;
        }
        const std::optional<kit::Rect> frame = x11.outerGeometry(*ours);
        const std::optional<kit::Rect> screen = x11.outerGeometry(x11.root());
        std::vector<kit::Rect> covers;
        for (const std::uint32_t above : framesAbove(*ours)) {
            const std::optional<X11Connection::Attributes> attributes = x11.attributes(above);
            if (!attributes || !attributes->viewable || attributes->inputOnly) continue;
            if (const std::optional<kit::Rect> rect = x11.outerGeometry(above)) covers.push_back(*rect);
        }
        if (!frame || !screen) return false;
        // What lies off the screen is out of sight already: a window pushed
        // past the screen's edge is hidden by one over the rest of it.
        return unionCovers(covers, frame->intersects(*screen) ? frame->intersection(*screen) : kit::Rect{});
    }

    CoveringWindows& owner;
    X11Connection x11;
    std::uint32_t window;
    std::function<std::vector<std::uint32_t>()> ignored;
    std::uint32_t stackingAtom = 0;
    std::uint32_t currentDesktopAtom = 0;
    std::uint32_t hiddenAtom = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    // Whether the last judgement went by the window manager's order, and
    // the frames it looked at: ours and those above it.
    bool byWindowManager = false;
    std::set<std::uint32_t> concerned;
    bool covered = false;
};

std::unique_ptr<CoveringWindows> CoveringWindows::watch(std::uint32_t window,
                                                        std::function<std::vector<std::uint32_t>()> ignored) {
    std::optional<X11Connection> x11 = X11Connection::openSeparate();
    if (!x11 || !window) return nullptr;
    auto covering = std::make_unique<CoveringWindows>(Private{});
    covering->watch_ = std::make_unique<Watch>(*covering, std::move(*x11), window, std::move(ignored));
    return covering;
}

CoveringWindows::CoveringWindows(Private) {}

CoveringWindows::~CoveringWindows() { watch_.reset(); }

bool CoveringWindows::isCovered() const { return watch_ && watch_->covered; }

}  // namespace tovira::qt
