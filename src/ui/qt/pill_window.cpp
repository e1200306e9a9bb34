/*
 * Shows the pill in a floating panel and works out whether the main window is really in sight.
 * PillWindow hands its calls to the panel, which fetches the content through a callback.
 * HostedMainWindow answers from its Watch, which gathers Qt events, X11 property changes, covering
 * windows and the application's state into the one signal `changed`. That signal carries no state,
 * so a listener asks the window again. Without an X11 connection only Qt's own answers count.
 */
#include "ui/qt/pill_window.h"

#include "ui/qt/qt_keywords.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "ui/qt/covering_windows.h"
#include "ui/qt/screens.h"
#include "ui/qt/x11_connection.h"

namespace tovira::qt {

// The panel reads content_ through the callback, so new content needs no new panel. content_ is
// declared before panel_ and therefore already exists, empty, should the panel ask while it is
// being made.
PillWindow::PillWindow(WindowHost& host)
    : panel_(std::make_unique<FloatingPanel>(host, [this] { return content_; },
                                             FloatingPanelOptions{.draggable = false,
                                                                  .clickThrough = false,
                                                                  .colorScheme = kit::ColorScheme::dark,
                                                                  .sizesToContent = false,
                                                                  .unmanagedUnderXWayland = true})) {
    panel_->view().setWindowTitle(QStringLiteral("Tovira"));
}

PillWindow::~PillWindow() { panel_.reset(); }

void PillWindow::setContent(kit::View content) {
    content_ = std::move(content);
    // The callback gives the new view only when it is asked again, so the tree is marked for a
    // build before the update.
    panel_->view().tree().setNeedsBuild();
    panel_->view().updateNow();
}

kit::Size PillWindow::fittingSize() { return panel_->fittingSize(); }

bool PillWindow::isVisible() const { return panel_->isVisible(); }

kit::Rect PillWindow::frame() const { return panel_->frame(); }

void PillWindow::setFrame(const kit::Rect& frame, bool display) {
    panel_->setFrame(frame);
    if (display) panel_->view().updateNow();
}

void PillWindow::setOrigin(kit::Point origin) { panel_->setOrigin(origin); }

void PillWindow::orderFront() {
    panel_->show();
    panel_->view().raise();
}

void PillWindow::orderOut() { panel_->hide(); }

std::vector<kit::Rect> pillScreens() {
    std::vector<kit::Rect> frames;
    for (const ScreenArea& area : screenAreas()) frames.push_back(area.visibleFrame);
    return frames;
}

namespace {

// The head of an X event as the server sends it; a property change carries
// the window and the property's atom.
struct PropertyNotify {
    // Laid straight over the event's bytes, so the order and widths of the fields must stay as
    // they are: the window starts at byte 4, the atom at byte 8.
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t window;
    std::uint32_t atom;
};
constexpr std::uint8_t propertyNotifyType = 28;

// The shown windows of ours that float over every other: the pill, the tray
// panel, the dictation overlay.
std::vector<std::uint32_t> floatingWindows() {
    std::vector<std::uint32_t> windows;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        // internalWinId is 0 for a widget without a native window; winId would create one just by
        // being asked.
        if (widget->isVisible() && widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && widget->internalWinId()) {
            windows.push_back(std::uint32_t(widget->internalWinId()));
        }
    }
    return windows;
}

}  // namespace

// Sends every source of change to the owner's `changed`. It holds a plain reference to the owner,
// which must outlive it, but a guarded pointer to the window, which may be deleted first.
struct HostedMainWindow::Watch final : public QObject, public QAbstractNativeEventFilter {
    Watch(HostedMainWindow& owner, QWidget& window) : owner(owner), window(&window), x11(X11Connection::ofApplication()) {
        window.installEventFilter(this);
        if (x11) {
            // Looked up once and kept, because the native filter compares them for each property
            // change that reaches the application.
            state = x11->atom("_NET_WM_STATE");
            desktop = x11->atom("_NET_WM_DESKTOP");
            currentDesktop = x11->atom("_NET_CURRENT_DESKTOP");
            QCoreApplication::instance()->installNativeEventFilter(this);
            // winId creates the native window if there is none yet, so the watch has an id to
            // follow. The list of floating windows is passed as a function, not as a list fixed
            // now.
            covering = CoveringWindows::watch(std::uint32_t(window.winId()), floatingWindows);
            if (covering) coverings = covering->changed.connect([this] { this->owner.changed.emit(); });
        }
        application = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                       [this](Qt::ApplicationState) { this->owner.changed.emit(); });
    }
    ~Watch() override {
        // The connection is dropped before the object whose signal it listens to. The native
        // filter is removed under the same condition it was installed under.
        coverings = {};
        covering.reset();
        if (x11) QCoreApplication::instance()->removeNativeEventFilter(this);
        QObject::disconnect(application);
        if (window) window->removeEventFilter(this);
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Close:
            case QEvent::WindowStateChange:
            case QEvent::Expose: owner.changed.emit(); break;
            default: break;
        }
        return QObject::eventFilter(object, event);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The type is checked before the cast, since the message has this layout only for xcb
        // events.
        if (type != "xcb_generic_event_t" || !window) return false;
        const auto* event = static_cast<const PropertyNotify*>(message);
        // The top bit only marks an event that a client sent through the server, so it is masked
        // off: 156 counts as 28 just as 28 itself does.
        if ((event->responseType & 0x7f) != propertyNotifyType) return false;
        const bool ours = event->window == std::uint32_t(window->winId()) && (event->atom == state || event->atom == desktop);
        // A switch of workspace is announced on the root window, not on ours, though it can put
        // our window out of sight.
        const bool workspace = event->window == x11->root() && event->atom == currentDesktop;
        if (ours || workspace) owner.changed.emit();
        // False lets Qt handle the event as well; the filter only listens.
        return false;
    }

    // Whether the window manager keeps the window out of sight.
    bool hiddenByWindowManager() const {
        if (!x11 || !window || !window->isVisible()) return false;
        const auto id = std::uint32_t(window->winId());
        const std::vector<std::uint32_t> states = x11->listProperty(id, "_NET_WM_STATE");
        if (std::find(states.begin(), states.end(), x11->atom("_NET_WM_STATE_HIDDEN")) != states.end()) return true;
        const std::vector<std::uint32_t> on = x11->listProperty(id, "_NET_WM_DESKTOP");
        const std::vector<std::uint32_t> current = x11->listProperty(x11->root(), "_NET_CURRENT_DESKTOP");
        // 0xFFFFFFFF stands for a window on all workspaces, which no switch hides. Otherwise the
        // numbers must match: a window on 2 is hidden while 0 is current. If either property is
        // missing, the window counts as not hidden.
        return !on.empty() && !current.empty() && on.front() != 0xFFFFFFFFu && on.front() != current.front();
    }

    HostedMainWindow& owner;
    QPointer<QWidget> window;
    std::optional<X11Connection> x11;
    std::uint32_t state = 0;
    std::uint32_t desktop = 0;
    std::uint32_t currentDesktop = 0;
    QMetaObject::Connection application;
    std::unique_ptr<CoveringWindows> covering;
    Connection coverings;
};

HostedMainWindow::HostedMainWindow(QWidget& window) : watch_(std::make_unique<Watch>(*this, window)) {}

// The watch goes first, while `changed`, which its sources emit, still exists.
HostedMainWindow::~HostedMainWindow() { watch_.reset(); }

// The pointer turns null when the widget is deleted; the window then counts as neither visible nor
// minimized.
bool HostedMainWindow::isVisible() const { return watch_->window && watch_->window->isVisible(); }

bool HostedMainWindow::isMiniaturized() const { return watch_->window && watch_->window->isMinimized(); }

bool HostedMainWindow::isOccludedVisible() const {
    // Qt's own answers come first, so a hidden or minimized window costs no questions to the X
    // server. Without a watch for covering windows it counts as uncovered.
    return isVisible() && !isMiniaturized() && !watch_->hiddenByWindowManager() &&
           !(watch_->covering && watch_->covering->isCovered());
}

bool HostedMainWindow::isWindow(const QWidget& window) const { return watch_->window.data() == &window; }

void HostedMainWindow::deminiaturize() {
    if (watch_->window && watch_->window->isMinimized()) watch_->window->showNormal();
}

void HostedMainWindow::makeKeyAndOrderFront() {
    if (!watch_->window) return;
    // Shown first, as Qt does not activate a hidden window. show alone leaves a minimized window
    // minimized; deminiaturize is the call that restores it.
    watch_->window->show();
    watch_->window->raise();
    watch_->window->activateWindow();
}

}  // namespace tovira::qt
