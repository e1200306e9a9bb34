/*
 * Connects a widget's mouse, keys and clipboard to the text selection kept by the view tree.
 * Presses are counted into single, double and further clicks before they go to the tree, and the
 * shortcuts and menu items call back into the tree or copy its selected text. Each change of
 * selection is also offered to the platform's selection clipboard where there is one. The widget,
 * tree and host are held by reference and must outlive the controller.
 */
#include "ui/qt/text_selection_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QStyleHints>

#include <string>
#include <utility>
#include <vector>

#include "base/localized.h"
#include "ui/qt/native_menu.h"

namespace tovira::qt {

namespace {

QString qstring(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TextSelectionController::TextSelectionController(QWidget& widget, kit::ViewTree& tree, HostResources& host)
    : widget_(widget), tree_(tree), host_(host) {
    // Shortcuts rather than key presses, so that the keys work in every
    // keyboard layout (Ctrl and the key where C is, also under Cyrillic);
    // an editor inside the widget keeps its own.
    copyShortcut_ = std::make_unique<QShortcut>(QKeySequence::Copy, &widget_, [this] { copy(); }, Qt::WidgetShortcut);
    selectAllShortcut_ = std::make_unique<QShortcut>(QKeySequence::SelectAll, &widget_, [this] { tree_.selectAll(); },
                                                     Qt::WidgetShortcut);
    settled_ = tree_.selectionChanged.connect([this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection()) return;
        // When nothing is selected any more, the selection clipboard keeps its last text.
        if (auto text = tree_.selectedText()) clipboard->setText(qstring(*text), QClipboard::Selection);
    });
}

TextSelectionController::~TextSelectionController() {
    // The handler captures this, so it must be cut off before the members go.
    settled_.disconnect();
    menu_.reset();
}

void TextSelectionController::pressPrimary(const QMouseEvent& event) {
    const QStyleHints* hints = QGuiApplication::styleHints();
    // Time and distance are taken from the previous press, not the first: with an interval of 400
    // ms, presses at 0, 300 and 600 ms in one place count 1, 2 and 3.
    const bool again = last_ && event.timestamp() - last_->time <= quint64(hints->mouseDoubleClickInterval()) &&
                       (event.position() - last_->position).manhattanLength() <= hints->mouseDoubleClickDistance();
    const int count = again ? last_->count + 1 : 1;
    last_ = Press{event.timestamp(), event.position(), count};
    const kit::Modifiers modifiers = event.modifiers() & Qt::ShiftModifier ? kit::Modifiers::shift : kit::Modifiers::none;
    tree_.pointerDown({event.position().x(), event.position().y()}, kit::PointerButton::primary, count, modifiers);
}

bool TextSelectionController::showMenu(kit::Point point, QPoint global) {
    if (!tree_.isSelectableText(point)) return false;
    kit::MenuRequest request;
    request.anchor = {point, {0, 0}};
    request.items.push_back(
        kit::MenuItem::button(localized("Копіювати"), [this] { copy(); }).disabled(!tree_.selectedText()));
    // The point is captured by value, since the item is chosen after this call has returned.
    request.items.push_back(kit::MenuItem::button(localized("Виділити все"), [this, point] { tree_.selectAll(point); }));
    std::vector<kit::MenuItem> around = tree_.contextMenuItems(point);
    if (!around.empty()) {
        request.items.push_back(kit::MenuItem::divider());
        // The items are moved out of the local list, which is not used again.
        for (kit::MenuItem& item : around) request.items.push_back(std::move(item));
    }
    const kit::Rgba iconColor = kit::Color::primaryLabel().resolved(tree_.environment().colorScheme);
    // The old menu is left to the event loop, so that one still handling an event of its own is
    // not destroyed in the middle of it.
    if (menu_) menu_.release()->deleteLater();
    menu_ = popUpMenu(&widget_, request, host_.symbols, iconColor, global);
    return true;
}

bool TextSelectionController::copy() {
    const std::optional<std::string> text = tree_.selectedText();
    // Without a selection the clipboard keeps what it held.
    if (!text) return false;
    QGuiApplication::clipboard()->setText(qstring(*text), QClipboard::Clipboard);
    return true;
}

}  // namespace tovira::qt
