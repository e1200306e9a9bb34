#include "ui/qt/floating_panel.h"

#include <QWindow>

#include <cmath>

#include "ui/qt/x11_connection.h"

namespace tovira::qt {

FloatingPanel::FloatingPanel(WindowHost& host, std::function<kit::View()> content, FloatingPanelOptions options)
    : host_(host), colorScheme_(options.colorScheme), clickThrough_(options.clickThrough) {
    view_ = std::make_unique<ViewWidget>(host.resources(), std::move(content), host.environment(colorScheme_));
    view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint);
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
}

FloatingPanel::~FloatingPanel() {
    connections_.clear();
    view_.reset();
}

void FloatingPanel::show() {
    view_->show();
    // Mapped now: asked of the window manager again, as some forget what a
    // window said about itself before it was shown.
    keepOnEveryWorkspace(static_cast<std::uint32_t>(view_->winId()));
    applyInputTransparency();
}

void FloatingPanel::hide() { view_->hide(); }

bool FloatingPanel::isVisible() const { return view_->isVisible(); }

kit::Rect FloatingPanel::frame() const {
    const QRect g = view_->geometry();
    return {{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
}

void FloatingPanel::setFrame(const kit::Rect& frame) {
    view_->setGeometry(QRect(int(std::lround(frame.minX())), int(std::lround(frame.minY())),
                             int(std::ceil(frame.width())), int(std::ceil(frame.height()))));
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
