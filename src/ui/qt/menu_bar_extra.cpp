#include "ui/qt/menu_bar_extra.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "ui/qt/offscreen_render.h"

namespace tovira::qt {

namespace {

// The symbol of a tray icon, in points.
constexpr double symbolSide = 18;
// Between the icon and the panel, and the panel and a screen's edge.
constexpr int gap = 6;
// How soon after the focus closed the panel a click on the icon, where the
// pointer was then, counts as the click that closed it, in seconds.
constexpr double closingClick = 0.5;

// Escape closes the panel, as it closes a menu.
class EscapeCloses final : public QObject {
public:
    explicit EscapeCloses(std::function<void()> close) : close_(std::move(close)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
        close_();
        return true;
    }

private:
    std::function<void()> close_;
};

// A template's coverage in the ink of the desktop's look.
QImage tinted(QImage image, kit::ColorScheme desktop) {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), desktop == kit::ColorScheme::dark ? QColor(0xF5, 0xF4, 0xEF) : QColor(0x17, 0x17, 0x1A));
    return image;
}

}  // namespace

MenuBarExtra::MenuBarExtra(WindowHost& host, std::function<kit::View()> panelContent, std::string fallbackTitle,
                           double panelWidth)
    : host_(host), fallbackTitle_(std::move(fallbackTitle)), panelWidth_(panelWidth) {
    panel_ = std::make_unique<ViewWidget>(host.resources(), std::move(panelContent), host.environment());
    panel_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel_->setSizesWindowToContent(true);
    panel_->setMinimumWidth(int(std::ceil(panelWidth_)));

    QObject::connect(&tray_, &QSystemTrayIcon::activated, panel_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
        // Qt tells the second of two quick clicks as a double click: one
        // that finds the panel closed opens it, one that follows the click
        // that opened it leaves it open.
        const bool opens = reason == QSystemTrayIcon::DoubleClick && !isPanelShown();
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context || opens) iconActivated();
    });
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, panel_.get(),
                     [this](QWindow* focused) { focusChanged(focused); });
    keys_ = std::make_unique<EscapeCloses>([this] { hidePanel(); });
    panel_->installEventFilter(keys_.get());
    connections_.push_back(host_.environmentChanged.connect([this] { panel_->setEnvironment(host_.environment()); }));
    connections_.push_back(host_.appearance().desktopChanged.connect([this] { refreshIcon(); }));
}

MenuBarExtra::~MenuBarExtra() {
    connections_.clear();
    pressesConnection_ = {};
    if (fallbackShown_) host_.setApplicationMenuItems({});
    tray_.hide();
    panel_.reset();
}

bool MenuBarExtra::hasTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void MenuBarExtra::setInserted(bool inserted) {
    inserted_ = inserted;
    if (inserted_ && hasTray()) {
        tray_.show();
    } else {
        tray_.hide();
    }
    if (!inserted_) hidePanel();
    refreshFallback();
}

void MenuBarExtra::refreshFallback() {
    const bool wanted = inserted_ && !hasTray();
    if (wanted == fallbackShown_) return;
    fallbackShown_ = wanted;
    if (wanted) {
        host_.setApplicationMenuItems({kit::MenuItem::button(fallbackTitle_, [this] { showPanel(); })});
    } else {
        host_.setApplicationMenuItems({});
    }
}

void MenuBarExtra::setTemplateImage(kit::Size size, kit::DrawingList drawing, std::string label) {
    icon_ = {size, std::move(drawing), std::nullopt, std::move(label)};
    refreshIcon();
}

void MenuBarExtra::setSymbol(std::string name, std::string label) {
    icon_ = {{symbolSide, symbolSide}, {}, std::move(name), std::move(label)};
    refreshIcon();
}

void MenuBarExtra::refreshIcon() {
    const kit::ColorScheme desktop = host_.appearance().desktop();
    QIcon icon;
    for (double ratio : {1.0, 2.0}) {
        QImage image;
        if (icon_.symbol) {
            const QSize pixels(int(std::ceil(icon_.size.width * ratio)), int(std::ceil(icon_.size.height * ratio)));
            image = host_.resources().symbols.render(*icon_.symbol, pixels, {0, 0, 0, 1}, std::nullopt);
        } else {
            image = renderDrawing(host_.resources().painter, icon_.drawing, icon_.size, ratio);
            image.setDevicePixelRatio(1);
        }
        if (image.isNull()) continue;
        image = tinted(image, desktop);
        if (ratio == 1) iconImage_ = image;
        image.setDevicePixelRatio(ratio);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    tray_.setIcon(icon);
    tray_.setToolTip(QString::fromStdString(icon_.label));
}

void MenuBarExtra::showPanel() {
    panelHadFocus_ = qGuiApp->focusWindow() == panel_->windowHandle();
    panel_->updateNow();
    placePanel();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    if (!presses_) {
        presses_ = PointerPresses::open();
        if (presses_) pressesConnection_ = presses_->pressed.connect([this] { pressedAnywhere(); });
    }
    if (presses_) presses_->setListening(true);
}

void MenuBarExtra::hidePanel() {
    panel_->hide();
    if (presses_) presses_->setListening(false);
}

void MenuBarExtra::focusChanged(QWindow* focused) {
    if (!panel_->isVisible()) return;
    if (focused == panel_->windowHandle()) {
        panelHadFocus_ = true;
        return;
    }
    // Qt tells that a window lost the focus to another program only a moment
    // after it did: a click into that program just before the click on the
    // icon would otherwise close the panel it opened. A loss that was the
    // panel's own comes after the panel had the focus; one before it is left
    // to the presses heard anywhere.
    if (!focused && !panelHadFocus_) return;
    // No window of ours has the focus once another program has it.
    hidePanel();
    if (!focused) turnedAway_ = TurnedAway{host_.resources().queue.clock().uptime(), QCursor::pos()};
}

void MenuBarExtra::pressedAnywhere() {
    const QPoint pointer = QCursor::pos();
    if (!panel_->isVisible() || panel_->frameGeometry().contains(pointer)) return;
    hidePanel();
    turnedAway_ = TurnedAway{host_.resources().queue.clock().uptime(), pointer};
}

void MenuBarExtra::iconActivated() {
    const bool sameClick = turnedAway_ && host_.resources().queue.clock().uptime() - turnedAway_->at < closingClick &&
                           (QCursor::pos() - turnedAway_->pointer).manhattanLength() <= gap;
    turnedAway_.reset();
    if (sameClick && !isPanelShown()) return;
    togglePanel();
}

void MenuBarExtra::togglePanel() {
    if (isPanelShown()) {
        hidePanel();
    } else {
        showPanel();
    }
}

bool MenuBarExtra::isPanelShown() const { return panel_->isVisible(); }

void MenuBarExtra::placePanel() {
    const QSize size = panel_->size().expandedTo(panel_->sizeHint());
    // An XEmbed tray tells where its icon is; a StatusNotifier host tells
    // Qt nothing of it, and the panel opens at the pointer that clicked.
    QRect anchor = tray_.isVisible() ? tray_.geometry() : QRect();
    if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    // Under an anchor in the upper half of its screen, over one in the lower.
    QPoint origin(anchor.center().x() - size.width() / 2,
                  anchor.center().y() < area.center().y() ? anchor.bottom() + gap : anchor.top() - gap - size.height());
    origin.setX(std::clamp(origin.x(), area.left() + gap, std::max(area.left() + gap, area.right() - gap - size.width())));
    origin.setY(std::clamp(origin.y(), area.top() + gap, std::max(area.top() + gap, area.bottom() - gap - size.height())));
    panel_->move(origin);
}

}  // namespace tovira::qt
