#include "ui/qt/floating_panel.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QRegion>
#include <QWindow>

#include <cmath>
#include <map>

#include "ui/qt/offscreen_render.h"
#include "ui/qt/x11_connection.h"

namespace tovira::qt {

// Without a compositing manager the X server shows a translucent window's
// pixels as they are, its clear ones black. There the window is cut (the X
// Shape extension, through the widget's mask) to where its views draw at
// least half opaque, and what lies inside is filled with the colour they
// draw most, so the surface shows as drawn rather than darkened. The owner
// of the compositor's selection is read when the panel shows and whenever
// the server tells of a change of owner (Qt asks to hear of it).
struct FloatingPanel::Outline final : public QObject, public QAbstractNativeEventFilter {
    explicit Outline(FloatingPanel& panel) : panel(panel), x11(X11Connection::ofApplication()) {
        if (!x11) return;
        // The compositor of the first screen: the panels open on no other.
        selection = "_NET_WM_CM_S0";
        // XFixes tells of new selection owners with its first event.
        if (const auto first = x11->firstEvent("XFIXES")) ownerChange = *first;
        QCoreApplication::instance()->installNativeEventFilter(this);
        panel.view_->installEventFilter(this);
        composited = x11->selectionOwner(selection) != 0;
        apply();
    }
    ~Outline() override {
        if (!x11) return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        panel.view_->removeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !ownerChange) return false;
        const auto responseType = static_cast<const std::uint8_t*>(message)[0] & 0x7f;
        if (responseType == *ownerChange) {
            QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
        }
        return false;
    }

    // Before the window works out what to paint: a paint is cut to the
    // outline it begins with, so an outline made as it paints would leave
    // what it newly takes in (a notice wider than the spinner before it)
    // filled but undrawn.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && !composited) reshape();
        return false;
    }

    void check() {
        if (!x11) return;
        const bool now = x11->selectionOwner(selection) != 0;
        if (now == composited) return;
        composited = now;
        apply();
    }

    void apply() {
        ViewWidget& view = *panel.view_;
        view.setFillsBackground(!composited);
        if (composited) {
            view.clearMask();
            outline = QRegion();
        } else {
            reshape();
        }
        view.update();
    }

    // The outline of what the views draw now, and the colour they draw most
    // inside it.
    void reshape() {
        ViewWidget& view = *panel.view_;
        const kit::Size size{double(view.width()), double(view.height())};
        if (size.width < 1 || size.height < 1) return;
        const QImage drawn = renderDrawing(panel.host_.resources().painter, view.tree().draw(), size)
                                 .convertToFormat(QImage::Format_ARGB32);
        QRegion region;
        std::map<QRgb, int> colours;
        for (int y = 0; y < drawn.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            int run = -1;
            for (int x = 0; x <= drawn.width(); ++x) {
                const bool inside = x < drawn.width() && qAlpha(line[x]) >= 128;
                if (inside && qAlpha(line[x]) >= 200) ++colours[line[x] | 0xFF000000u];
                if (inside && run < 0) run = x;
                if (!inside && run >= 0) {
                    region += QRect(run, y, x - run, 1);
                    run = -1;
                }
            }
        }
        if (region == outline) return;
        outline = region;
        // An empty mask would show the whole window; a sliver stays hidden.
        view.setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
        if (!colours.empty()) {
            const auto most = std::max_element(colours.begin(), colours.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            QPalette palette = view.palette();
            palette.setColor(QPalette::Window, QColor::fromRgb(most->first));
            view.setPalette(palette);
        }
    }

    FloatingPanel& panel;
    std::optional<X11Connection> x11;
    std::string selection;
    std::optional<std::uint8_t> ownerChange;
    bool composited = true;
    QRegion outline;
};

FloatingPanel::FloatingPanel(WindowHost& host, std::function<kit::View()> content, FloatingPanelOptions options)
    : host_(host), colorScheme_(options.colorScheme), clickThrough_(options.clickThrough) {
    view_ = std::make_unique<ViewWidget>(host.resources(), std::move(content), host.environment(colorScheme_));
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                            Qt::NoDropShadowWindowHint;
    if (options.unmanagedUnderXWayland) {
        // An X server of a Wayland session: Xwayland tells so by an
        // extension of its own only from 23.1 on, the session's display
        // before then.
        const std::optional<X11Connection> x11 = X11Connection::ofApplication();
        if (x11 && (x11->firstEvent("XWAYLAND") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))) {
            flags |= Qt::X11BypassWindowManagerHint;
        }
    }
    view_->setWindowFlags(flags);
    view_->setAttribute(Qt::WA_ShowWithoutActivating);
    view_->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    view_->setAttribute(Qt::WA_TranslucentBackground);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setFillsBackground(false);
    if (options.draggable) view_->setBackgroundDrag(ViewWidget::BackgroundDrag::manual);
    if (options.sizesToContent) view_->setSizesWindowToContent(true);
    // The native window exists from here on, so the window manager reads
    // the hints when it is first mapped.
    view_->winId();
    keepOnEveryWorkspace(static_cast<std::uint32_t>(view_->winId()));

    connections_.push_back(view_->dragEnded.connect([this] { dragEnded.emit(); }));
    connections_.push_back(host_.environmentChanged.connect([this] { view_->setEnvironment(host_.environment(colorScheme_)); }));
    view_->updateNow();
    outline_ = std::make_unique<Outline>(*this);
}

FloatingPanel::~FloatingPanel() {
    outline_.reset();
    connections_.clear();
    view_.reset();
}

void FloatingPanel::show() {
    view_->show();
    // Mapped now: asked of the window manager again, as some forget what a
    // window said about itself before it was shown.
    keepOnEveryWorkspace(static_cast<std::uint32_t>(view_->winId()));
    applyInputTransparency();
    if (outline_) outline_->check();
}

bool FloatingPanel::isComposited() const { return !outline_ || outline_->composited; }

void FloatingPanel::hide() { view_->hide(); }

bool FloatingPanel::isVisible() const { return view_->isVisible(); }

kit::Rect FloatingPanel::frame() const {
    const QRect g = view_->geometry();
    return {{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
}

void FloatingPanel::setFrame(const kit::Rect& frame) {
    // Each edge outwards to a whole pixel: the content keeps all the room it
    // asked for, and a frame laid against an edge that is already whole
    // keeps that edge, however often it is set.
    const int left = int(std::floor(frame.minX()));
    const int top = int(std::floor(frame.minY()));
    view_->setGeometry(QRect(left, top, int(std::ceil(frame.maxX())) - left, int(std::ceil(frame.maxY())) - top));
}

void FloatingPanel::setOrigin(kit::Point origin) { view_->move(int(std::lround(origin.x)), int(std::lround(origin.y))); }

void FloatingPanel::setClickThrough(bool clickThrough) {
    clickThrough_ = clickThrough;
    applyInputTransparency();
}

void FloatingPanel::applyInputTransparency() {
    // On the window itself: changing the widget's flags would hide it.
    if (QWindow* window = view_->windowHandle()) window->setFlag(Qt::WindowTransparentForInput, clickThrough_);
}

}  // namespace tovira::qt
