#pragma once

#include "ui/qt/qt_keywords.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPoint>
#include <QPointF>
#include <QShortcut>
#include <QWidget>

#include <memory>
#include <optional>

#include "base/signal.h"
#include "ui/kit/view_tree.h"
#include "ui/qt/host_resources.h"

namespace tovira::qt {

// What a painting widget does for the selection of its views' texts, as
// the desktop's text views have it: it counts the presses of a double and
// a triple click, copies the selection as plain text (Ctrl+C, and the
// context menu of a selectable text, which also selects all of its block),
// and gives every selection that settles to the X primary selection, from
// which a middle click pastes in other programs.
class TextSelectionController {
public:
    TextSelectionController(QWidget& widget, kit::ViewTree& tree, HostResources& host);
    ~TextSelectionController();
    TextSelectionController(const TextSelectionController&) = delete;
    TextSelectionController& operator=(const TextSelectionController&) = delete;

    // A press of the primary button, handed to the tree with the number of
    // presses in quick succession at about its place and with Shift.
    void pressPrimary(const QMouseEvent& event);
    // A press of the secondary button at `point`: on a selectable text it
    // shows the text's menu ("Копіювати", "Виділити все", then the menu of
    // the view around the text, if any) and returns true.
    bool showMenu(kit::Point point, QPoint global);
    QMenu* shownMenu() const { return menu_ && menu_->isVisible() ? menu_.get() : nullptr; }
    // Puts the selection on the clipboard; false when nothing is selected.
    bool copy();

private:
    QWidget& widget_;
    kit::ViewTree& tree_;
    HostResources& host_;
    Connection settled_;
    std::unique_ptr<QShortcut> copyShortcut_;
    std::unique_ptr<QShortcut> selectAllShortcut_;
    std::unique_ptr<QMenu> menu_;
    struct Press {
        quint64 time = 0;
        QPointF position;
        int count = 0;
    };
    std::optional<Press> last_;
};

}  // namespace tovira::qt
