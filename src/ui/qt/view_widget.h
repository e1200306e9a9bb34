#pragma once

#include "ui/qt/qt_keywords.h"

#include <QMenu>
#include <QPoint>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.h"
#include "ui/kit/environment.h"
#include "ui/kit/view_tree.h"
#include "ui/qt/host_resources.h"
#include "ui/qt/native_alert.h"
#include "ui/qt/native_text_fields.h"
#include "ui/qt/text_selection_controller.h"

namespace tovira::qt {

// The painting widget of a window: it lays its view tree out at its own
// size, draws the tree's drawing list with QPainter and feeds pointer,
// hover, wheel and keyboard input back to the tree (Tab moves the focus,
// Space and Return press the focused control). Texts marked selectable are
// selected and copied as in the desktop's text views (its selection
// controller). Text fields get native editors; menus, alerts and the save
// dialog are native. It repaints when
// the tree asks, and at the display's pace while something animates.
class ViewWidget : public QWidget {
public:
    // What pressing the window's background (where no control takes the
    // click) and dragging does.
    enum class BackgroundDrag {
        none,
        // The window manager moves the window, as by its title bar, once
        // the pointer has moved as for a manual drag: a press and release
        // at one place (a tap, a synthetic click) never starts a move that
        // no release would end.
        windowManager,
        // The widget moves its window itself, once the pointer has gone
        // more than 3 points (across plus down) from where it was pressed.
        manual,
    };

    ViewWidget(HostResources& host, std::function<kit::View()> root, kit::EnvironmentValues environment,
               QWidget* parent = nullptr);
    ~ViewWidget() override;

    kit::ViewTree& tree() { return *tree_; }
    // The window's environment: appearance, reduce motion and the window
    // actions; the widget adds the save dialog.
    void setEnvironment(kit::EnvironmentValues environment);
    const kit::EnvironmentValues& environment() const { return tree_->environment(); }

    void setBackgroundDrag(BackgroundDrag drag) { backgroundDrag_ = drag; }
    // Whether what the views leave uncovered shows the window colour (else
    // it stays transparent, for a window with a clear background).
    void setFillsBackground(bool fills) { fillsBackground_ = fills; }
    // The window takes the content's ideal size whenever it changes.
    void setSizesWindowToContent(bool sizes);
    kit::Size fittingSize();
    QSize sizeHint() const override;

    // A manual background drag moved the window and ended.
    Signal<> dragEnded;
    // The content's ideal size changed (for windows sized to content).
    Signal<> contentSizeChanged;

    // Replaces the native save dialog, for tests.
    void setSavePanel(std::function<std::optional<std::string>(const kit::SavePanelRequest&)> panel);
    NativeTextFields& textFields() { return *textFields_; }
    TextSelectionController& textSelection() { return *selection_; }
    QMenu* shownMenu() const { return selection_->shownMenu() ? selection_->shownMenu() : menu_.get(); }
    NativeAlert* shownAlert() const { return alerts_.empty() ? nullptr : alerts_.back().get(); }

    // Lays out what changed, brings the native editors in line and repaints;
    // otherwise done one turn of the event loop after the tree asks.
    void updateNow();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void scheduleUpdate();
    void moveFocus(bool forward);
    void showMenu(const kit::MenuRequest& request);
    void showAlert(const kit::AlertRequest& request);
    void dropAlert(std::uint64_t id, bool dismissed);
    std::optional<std::string> runSavePanel(const kit::SavePanelRequest& request);

    HostResources& host_;
    std::function<std::optional<std::string>(const kit::SavePanelRequest&)> savePanel_;
    std::unique_ptr<kit::ViewTree> tree_;
    std::unique_ptr<NativeTextFields> textFields_;
    std::unique_ptr<TextSelectionController> selection_;
    std::unique_ptr<QMenu> menu_;
    std::vector<std::unique_ptr<NativeAlert>> alerts_;
    std::vector<Connection> connections_;
    QTimer frameTimer_;
    bool updatePending_ = false;
    bool fillsBackground_ = true;
    bool sizesToContent_ = false;
    std::optional<kit::Size> lastFitting_;
    BackgroundDrag backgroundDrag_ = BackgroundDrag::none;

    struct Drag {
        QPointF pressed;
        QPoint windowOrigin;
        bool moved = false;
        // Handed to the window manager, which now follows the pointer.
        bool bySystem = false;
    };
    std::optional<Drag> drag_;
};

}  // namespace tovira::qt
