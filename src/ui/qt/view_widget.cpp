/*
 * Hosts a view tree in a QWidget: Qt's pointer, key, resize and paint events become calls on the
 * tree, and the tree's signals come back as updates, menus and alerts. Requests for display are
 * gathered into one queued updateNow(), which updates the tree, applies a changed fitting size,
 * brings the native editors and the accessibility objects into line and then asks for a repaint.
 * Painting restarts a one-shot timer while something animates. The helpers hold references to the
 * tree, so they are made after it and destroyed before it.
 */
#include "ui/qt/view_widget.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

#include "ui/qt/key_mapping.h"
#include "ui/qt/native_menu.h"
#include "ui/qt/view_accessible.h"

namespace tovira::qt {

namespace {

// The display's pace while something animates.
constexpr int frameMillis = 16;
// How far a wheel notch scrolls, in points per line.
constexpr double pointsPerLine = 16;
// Compared with the sum of the horizontal and vertical distance, so 2 across and 2 down starts a
// drag, while 3 in one direction does not.
constexpr double dragThreshold = 3;

kit::Point kitPoint(QPointF p) { return {p.x(), p.y()}; }

}  // namespace

ViewWidget::ViewWidget(HostResources& host, std::function<kit::View()> root, kit::EnvironmentValues environment,
                       QWidget* parent)
    : QWidget(parent), host_(host) {
    // Must come before Qt first asks for this widget's accessible object, or it would get a plain
    // widget's.
    installViewAccessibility();
    savePanel_ = [this](const kit::SavePanelRequest& request) { return runSavePanel(request); };
    // Looks savePanel_ up at the time of the call, so setSavePanel() takes effect without a new
    // environment.
    environment.runSavePanel = [this](const kit::SavePanelRequest& request) { return savePanel_(request); };
    tree_ = std::make_unique<kit::ViewTree>(std::move(root), host.measurer, host.queue, std::move(environment));
    textFields_ = std::make_unique<NativeTextFields>(*this, *tree_, [this](bool forward) { moveFocus(forward); });
    selection_ = std::make_unique<TextSelectionController>(*this, *tree_, host);

    // Without this Qt sends moves only while a button is down, and the tree would not learn of a
    // hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    // An animation frame only repaints; it does not go through updateNow().
    QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { update(); });

    connections_.push_back(tree_->needsDisplay.connect([this] { scheduleUpdate(); }));
    connections_.push_back(tree_->menuRequested.connect([this](const kit::MenuRequest& request) { showMenu(request); }));
    connections_.push_back(tree_->alertPresented.connect([this](const kit::AlertRequest& request) { showAlert(request); }));
    connections_.push_back(tree_->alertDismissed.connect([this](std::uint64_t id) { dropAlert(id, true); }));
    tree_->setSize({double(width()), double(height())});
    scheduleUpdate();
}

ViewWidget::~ViewWidget() {
    // Goes first so that no signal of the tree reaches a half-destroyed widget; then the users of
    // the tree go, and the tree last.
    connections_.clear();
    alerts_.clear();
    menu_.reset();
    selection_.reset();
    textFields_.reset();
    tree_.reset();
}

void ViewWidget::setEnvironment(kit::EnvironmentValues environment) {
    // The new environment replaces the old one whole, so the hook to savePanel_ has to be put in
    // again.
    environment.runSavePanel = [this](const kit::SavePanelRequest& request) { return savePanel_(request); };
    tree_->setEnvironment(std::move(environment));
}

void ViewWidget::setSavePanel(std::function<std::optional<std::string>(const kit::SavePanelRequest&)> panel) {
    savePanel_ = std::move(panel);
}

void ViewWidget::setSizesWindowToContent(bool sizes) {
    sizesToContent_ = sizes;
    // Forgetting the last size makes the next updateNow() treat the fitting size as new, even if
    // it is unchanged.
    lastFitting_.reset();
    scheduleUpdate();
}

kit::Size ViewWidget::fittingSize() { return tree_->fittingSize(); }

QSize ViewWidget::sizeHint() const {
    // Rounded up, since rounding 200.2 down to 200 would cut the content.
    const kit::Size size = tree_->fittingSize();
    return QSize(int(std::ceil(size.width)), int(std::ceil(size.height)));
}

// Several requests before the event loop runs end in one pass. Queuing also keeps the pass out of
// the tree's own signal.
void ViewWidget::scheduleUpdate() {
    if (updatePending_) return;
    updatePending_ = true;
    QMetaObject::invokeMethod(this, [this] { updateNow(); }, Qt::QueuedConnection);
}

void ViewWidget::updateNow() {
    // Cleared before the tree's update, so that a change signalled during it schedules another
    // pass and is not lost.
    updatePending_ = false;
    tree_->update();
    if (sizesToContent_) {
        const kit::Size fitting = tree_->fittingSize();
        if (fitting != lastFitting_) {
            // Stored before the resize, so a pass that the resize brings about finds the same size
            // and stops there.
            lastFitting_ = fitting;
            // A window of its own takes the size; inside another window, the
            // layout asks again.
            updateGeometry();
            if (isWindow()) resize(QSize(int(std::ceil(fitting.width)), int(std::ceil(fitting.height))));
            contentSizeChanged.emit();
        }
    }
    // Runs after the tree's update, as does the announcement below, so that both read the new
    // layout.
    textFields_->sync();
    announceAccessibilityChanges(*this);
    update();
}

void ViewWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (fillsBackground_) painter.fillRect(event->rect(), palette().window());
    const kit::DrawingList& list = tree_->draw();
    host_.painter.paint(painter, list, QRectF(event->rect()));

    // The keyboard focus on a control, as a ring around it; a text field's
    // editor shows its own.
    if (hasFocus()) {
        if (auto focused = tree_->focused(); focused && !textFields_->editor(*focused)) {
            if (auto node = tree_->node(*focused)) {
                const kit::Rect f = node->frame();
                const kit::Rgba tint = tree_->environment().tint.resolved(tree_->environment().colorScheme);
                QColor ring = QColor::fromRgbF(float(tint.red), float(tint.green), float(tint.blue), 0.6f);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(ring, 3));
                painter.setBrush(Qt::NoBrush);
                // The line is 3 wide around a rect 2 outside the frame, so it covers from 0.5 to
                // 3.5 outside and leaves the control's own edge free.
                painter.drawRoundedRect(QRectF(f.minX(), f.minY(), f.width(), f.height()).adjusted(-2, -2, 2, 2), 5, 5);
            }
        }
    }
    // Started anew by each paint, so the timer falls silent by itself when the animation ends.
    if (tree_->isAnimating()) frameTimer_.start(frameMillis);
}

void ViewWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tree_->setSize({double(width()), double(height())});
}

bool ViewWidget::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Caught here because QWidget::event() would use Tab for its own focus chain before
        // keyPressEvent() saw it. Shift+Tab can arrive as Backtab or as Tab with Shift; both go
        // backwards.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            moveFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        if (auto text = tree_->tooltip(kitPoint(help->pos()))) {
            QToolTip::showText(help->globalPos(), QString::fromStdString(*text), this);
        } else {
            // The pointer may have come from a view with a tooltip, whose text must not stay.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    default: break;
    }
    return QWidget::event(event);
}

// Turns off QWidget's own step to the next widget; moveFocus() follows the tree's order instead.
bool ViewWidget::focusNextPrevChild(bool) { return false; }

void ViewWidget::moveFocus(bool forward) {
    tree_->moveFocus(forward);
    // If the newly focused view is a text field its editor takes the keyboard; otherwise this
    // widget must have it for key presses to reach the tree.
    if (!textFields_->focusEditorOfFocusedField()) setFocus(Qt::TabFocusReason);
    update();
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
    // A move the window manager took over ends with a release that it, not
    // this widget, received.
    drag_.reset();
    const kit::Point point = kitPoint(event->position());
    // Only a press on bare background starts a drag; a view that takes hits, or selectable text,
    // keeps the press.
    if (event->button() == Qt::LeftButton && backgroundDrag_ != BackgroundDrag::none && !tree_->hitTest(point) &&
        !tree_->isSelectableText(point)) {
        // Kept in screen coordinates, because the widget moves along with the window and its local
        // positions would shift under the pointer.
        drag_ = Drag{event->globalPosition(), window()->pos()};
        return;
    }
    if (event->button() == Qt::LeftButton) {
        selection_->pressPrimary(*event);
    } else if (event->button() == Qt::RightButton && !selection_->showMenu(point, event->globalPosition().toPoint())) {
        tree_->pointerDown(point, kit::PointerButton::secondary);
    }
}

// Qt sends the second press of a double click as this event instead of a press, so it is passed on
// to be counted like the first.
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
    // The release went to the window manager; without this the stale drag would swallow hover
    // moves.
    if (drag_ && drag_->bySystem && !(event->buttons() & Qt::LeftButton)) drag_.reset();
    if (drag_) {
        if (drag_->bySystem) return;
        const QPointF delta = event->globalPosition() - drag_->pressed;
        if (!drag_->moved && std::abs(delta.x()) + std::abs(delta.y()) > dragThreshold) {
            drag_->moved = true;
            // Asked only while the button is down: the window manager's
            // move ends with its release.
            QWindow* handle = window()->windowHandle();
            // If the system refuses the move, the drag goes on and the window is moved by hand
            // below.
            if (backgroundDrag_ == BackgroundDrag::windowManager && (event->buttons() & Qt::LeftButton) && handle &&
                handle->startSystemMove()) {
                drag_->bySystem = true;
                return;
            }
        }
        // Measured from the start and not from the last event: origin (100, 100) with the pointer
        // 10 right and 5 up gives (110, 95).
        if (drag_->moved) window()->move(drag_->windowOrigin + delta.toPoint());
        return;
    }
    tree_->pointerMove(kitPoint(event->position()));
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_) {
        // A press that never became a drag, or a move the system carried out, does not emit
        // dragEnded.
        const bool moved = drag_->moved && !drag_->bySystem;
        drag_.reset();
        if (moved) dragEnded.emit();
        return;
    }
    if (event->button() == Qt::LeftButton) tree_->pointerUp(kitPoint(event->position()));
}

void ViewWidget::leaveEvent(QEvent* event) {
    tree_->pointerExit();
    QWidget::leaveEvent(event);
}

void ViewWidget::wheelEvent(QWheelEvent* event) {
    QPointF delta;
    if (!event->pixelDelta().isNull()) {
        delta = QPointF(event->pixelDelta());
    } else {
        // A wheel notch is 120 units, so with 3 lines per notch it scrolls 120 / 120 * 3 * 16 = 48
        // points. Devices that report pixels are taken at their word above.
        delta = QPointF(event->angleDelta()) / 120.0 * QApplication::wheelScrollLines() * pointsPerLine;
    }
    // Qt's deltas are positive towards the start; the kit's towards the end.
    if (tree_->scroll(kitPoint(event->position()), -delta.x(), -delta.y())) {
        event->accept();
    } else {
        // Left to the parent widget when nothing under the pointer scrolls.
        event->ignore();
    }
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
    if (auto key = kitKeyEvent(*event); key && tree_->keyPress(*key)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ViewWidget::showMenu(const kit::MenuRequest& request) {
    const kit::Rect anchor = request.anchor;
    // A context menu opens at the pointer, a menu button's menu below it.
    const QPoint local = anchor.size == kit::Size{}
                             ? QPointF(anchor.minX(), anchor.minY()).toPoint()
                             : QPointF(anchor.minX(), anchor.maxY()).toPoint();
    const kit::Rgba iconColor = kit::Color::primaryLabel().resolved(tree_->environment().colorScheme);
    // Deleted only once control is back in the event loop, in case this request came from one of
    // the old menu's own actions.
    if (menu_) menu_.release()->deleteLater();
    menu_ = popUpMenu(this, request, host_.symbols, iconColor, mapToGlobal(local));
}

void ViewWidget::showAlert(const kit::AlertRequest& request) {
    const std::uint64_t id = request.id;
    alerts_.push_back(std::make_unique<NativeAlert>(this, request, [this, id] {
        // Not from inside the dialog's own signal.
        QMetaObject::invokeMethod(this, [this, id] { dropAlert(id, false); }, Qt::QueuedConnection);
    }));
}

void ViewWidget::dropAlert(std::uint64_t id, bool dismissed) {
    for (auto it = alerts_.begin(); it != alerts_.end(); ++it) {
        if ((*it)->id() != id) continue;
        // Taken out of the list before it is dismissed, so a later dropAlert() for the same id
        // finds nothing and does no harm.
        std::unique_ptr<NativeAlert> alert = std::move(*it);
        alerts_.erase(it);
        if (dismissed) alert->dismiss();
        return;
    }
}

// Blocks in the dialog's own event loop until the user decides; cancelling gives nullopt.
std::optional<std::string> ViewWidget::runSavePanel(const kit::SavePanelRequest& request) {
    QFileDialog dialog(window());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const std::string& extension : request.allowedExtensions) {
        filters.append(QStringLiteral("*.") + QString::fromStdString(extension));
    }
    if (!filters.isEmpty()) {
        // The extensions form a single filter, such as "*.png *.jpg", and the first is appended
        // when the user types none.
        dialog.setNameFilter(filters.join(QLatin1Char(' ')));
        dialog.setDefaultSuffix(QString::fromStdString(request.allowedExtensions.front()));
    }
    // The documents folder, where the desktop's other programs save first;
    // the folder Tovira was started in is nobody's choice.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
    dialog.selectFile(QString::fromStdString(request.suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace tovira::qt
