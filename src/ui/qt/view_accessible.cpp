/*
 * Gives Qt's accessibility layer objects for things a ViewWidget only paints, which Qt could not
 * find by itself. The factory makes a root object for the widget; the root makes an object for a
 * view when asked and keeps its registry handle in elements_. Such an object holds just the widget
 * and the view's identity and reads the widget's accessibility tree when questioned, so it can
 * outlive its view and then call itself invalid. After a layout, announce() compares what the
 * known objects say now with what they said before, sends the differences and discards objects
 * whose views have gone. Actions travel the other way, queued towards the tree.
 */
#include "ui/qt/view_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <cmath>
#include <memory>
#include <unordered_map>

#include "ui/kit/accessibility_tree.h"
#include "ui/qt/view_widget.h"

namespace tovira::qt {

namespace {

using kit::AccessibleAction;
using kit::AccessibleDescription;
using kit::AccessibleRole;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// There is no default label, so a compiler that checks enum switches can point out a role that has
// no mapping here; the return after the switch answers for a value outside the enumerators.
QAccessible::Role qtRole(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::group: return QAccessible::Grouping;
    case AccessibleRole::button: return QAccessible::Button;
    case AccessibleRole::toggle: return QAccessible::CheckBox;
    case AccessibleRole::slider: return QAccessible::Slider;
    case AccessibleRole::text: return QAccessible::StaticText;
    case AccessibleRole::heading: return QAccessible::Heading;
    case AccessibleRole::list: return QAccessible::List;
    case AccessibleRole::listItem: return QAccessible::ListItem;
    case AccessibleRole::image: return QAccessible::Graphic;
    }
    return QAccessible::StaticText;
}

// The strings belong to Qt, so returning a reference is fine. actionNames() offers these names and
// doAction() compares against them through this same function, which keeps the offered and the
// accepted names alike.
const QString& qtAction(AccessibleAction action) {
    switch (action) {
    case AccessibleAction::press: return QAccessibleActionInterface::pressAction();
    case AccessibleAction::increment: return QAccessibleActionInterface::increaseAction();
    case AccessibleAction::decrement: return QAccessibleActionInterface::decreaseAction();
    case AccessibleAction::focus: break;
    }
    return QAccessibleActionInterface::setFocusAction();
}

class ViewWidgetAccessible;

// Declared ahead because elements reach their relatives through the root, while the root's class
// needs the complete element class to make them.
ViewWidgetAccessible* rootOf(ViewWidget* widget);

// One element of a widget's view tree, named by its view's identity: every
// answer is read from the tree at the moment of asking.
class ElementAccessible final : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleValueInterface,
                                public QAccessibleTableInterface,
                                public QAccessibleTableCellInterface {
public:
    ElementAccessible(ViewWidget* widget, std::uint64_t id) : widget_(widget), id_(id) {}

    // QPointer turns null when the widget is destroyed, and that is tested before the tree is
    // asked.
    bool isValid() const override { return widget_ && tree().exists(id_); }
    // No QObject stands behind an element, so it is found again through the handle the registry
    // gave it, and events about it are built from the interface pointer.
    QObject* object() const override { return nullptr; }
    // Asks the top-level window, since the painting widget itself may have no native window.
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override { return int(children().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override {
        const auto d = describe();
        return d ? qtRole(d->role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // Actions.
    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // A value that reads as a number.
    QVariant currentValue() const override;
    // The value is read-only through this interface; a client changes it with the increment and
    // decrement actions where the view offers them.
    void setCurrentValue(const QVariant&) override {}
    // An invalid QVariant, rather than zero, tells the caller that the view is gone.
    QVariant maximumValue() const override {
        const auto d = describe();
        return d ? QVariant(d->maximumValue) : QVariant();
    }
    QVariant minimumValue() const override {
        const auto d = describe();
        return d ? QVariant(d->minimumValue) : QVariant();
    }
    QVariant minimumStepSize() const override { return 0.0; }

    // A list: its rows, of which only those built are there to ask about.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return 1; }
    // Comes from the description and not from the children, so the two counts can differ: a list
    // described with 1000 rows of which 20 are built answers 1000 here and 20 in childCount().
    int rowCount() const override {
        const auto d = describe();
        return d && d->rowCount ? int(*d->rowCount) : 0;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    // Looks among the built rows only, so a row that is not built reads as not selected.
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    // A list's row.
    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    // interface_cast() offers the cell interface only to a view with a row index, so the 0 is for
    // a view that lost its index after the client obtained the interface.
    int rowIndex() const override { return int(tree().rowIndex(id_).value_or(0)); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // Rows are taken to be direct children of their list, as cellAt() also does when it searches
    // for one.
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Fetched anew for each question, so nothing is kept across a layout. When the widget is gone
    // a tree made from an empty argument takes its place, so describe() and children() need no
    // test of their own.
    kit::AccessibilityTree tree() const {
        return widget_ ? widget_->tree().accessibility() : kit::AccessibilityTree({});
    }
    std::optional<AccessibleDescription> describe() const { return tree().describe(id_); }
    std::vector<std::uint64_t> children() const { return tree().children(id_); }

    // Guarded, because a client can still hold this object when the widget is destroyed.
    QPointer<ViewWidget> widget_;
    std::uint64_t id_;
};

// The painting widget: its elements stand under it, beside the native
// editors it holds for text fields.
class ViewWidgetAccessible final : public QAccessibleWidget {
public:
    explicit ViewWidgetAccessible(ViewWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

    // The registry owns the elements, so they are deleted through their handles, and a handle it
    // no longer knows is skipped. Deleting an element does not reach back into elements_, so the
    // loop may go on over it.
    ~ViewWidgetAccessible() override {
        for (const auto& [id, handle] : elements_) {
            if (QAccessible::accessibleInterface(handle)) QAccessible::deleteAccessibleInterface(handle);
        }
    }

    // The cast holds because the constructor accepts nothing but a ViewWidget.
    ViewWidget* view() const { return static_cast<ViewWidget*>(widget()); }

    // Painted elements come first and native children after them; child() and indexOfChild() must
    // keep to the same order. With 3 elements and 2 editors the count is 5.
    int childCount() const override { return int(topElements().size()) + QAccessibleWidget::childCount(); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<std::uint64_t> top = topElements();
        if (index < 0) return nullptr;
        if (std::size_t(index) < top.size()) return element(top[std::size_t(index)]);
        // Shifts the index past the painted elements: with 3 of them, index 3 is native child 0.
        return QAccessibleWidget::child(index - int(top.size()));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<std::uint64_t> top = topElements();
        for (std::size_t i = 0; i < top.size(); ++i) {
            // Uses known() and not element(), so that a search makes no objects: an element that
            // never got an object cannot be the one asked about.
            if (known(top[i]) == child) return int(i);
        }
        const int native = QAccessibleWidget::indexOfChild(child);
        return native < 0 ? -1 : native + int(top.size());
    }

    // Takes screen coordinates. The elements are tried from last to first, so the later sibling
    // wins where two frames overlap, and native editors are asked only when no element holds the
    // point. The answer is a top-level element; its own childAt() leads one level further down.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        const kit::AccessibilityTree tree = view()->tree().accessibility();
        const std::vector<std::uint64_t> top = topElements();
        for (auto it = top.rbegin(); it != top.rend(); ++it) {
            const auto frame = tree.frame(*it);
            if (frame && frame->contains({double(local.x()), double(local.y())})) return element(*it);
        }
        return QAccessibleWidget::childAt(x, y);
    }

    // While a native editor has the keyboard focus the painting widget does not, and the base
    // class finds the editor among the child widgets.
    QAccessibleInterface* focusChild() const override {
        if (!view()->hasFocus()) return QAccessibleWidget::focusChild();
        const auto focused = view()->tree().accessibility().focused();
        return focused ? element(*focused) : nullptr;
    }

    // The object for an element, made the first time it is asked for; Qt's
    // registry owns it, and this widget drops it when the element goes.
    QAccessibleInterface* element(std::uint64_t id) const {
        // If the registry has dropped the object, known() gives null and a new object's handle
        // replaces the stale one below.
        if (QAccessibleInterface* existing = known(id)) return existing;
        auto made = std::make_unique<ElementAccessible>(view(), id);
        elements_[id] = QAccessible::registerAccessibleInterface(made.get());
        return made.release();
    }

    void announce() {
        const kit::AccessibilityTree tree = view()->tree().accessibility();
        // The tree may remember a focused view while the keyboard is elsewhere, so it counts only
        // when the widget has the focus.
        const std::optional<std::uint64_t> focus = view()->hasFocus() ? tree.focused() : std::nullopt;
        if (focus != lastFocus_) {
            // A lost focus is stored but not announced, so a return to the same element is news
            // again: 7, none, 7 sends two focus events.
            lastFocus_ = focus;
            if (focus) {
                QAccessibleEvent event(element(*focus), QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
            }
        }
        // Over a copy: telling the bridge may make objects for the parents.
        std::vector<std::pair<std::uint64_t, QAccessible::Id>> objects(elements_.begin(), elements_.end());
        // Objects made during the loop are not in the copy; their first description is recorded at
        // the next call.
        for (const auto& [id, handle] : objects) {
            QAccessibleInterface* object = QAccessible::accessibleInterface(handle);
            // Empty when the registry has dropped the object or the view has left the tree; both
            // end in the same cleanup.
            const std::optional<AccessibleDescription> now =
                object && tree.exists(id) ? tree.describe(id) : std::nullopt;
            if (!now) {
                if (object) QAccessible::deleteAccessibleInterface(handle);
                seen_.erase(id);
                elements_.erase(id);
                continue;
            }
            // For an object met for the first time this only stores the description, and no event
            // is sent since there is nothing to compare with.
            auto [before, fresh] = seen_.try_emplace(id, *now);
            // A copy, because the stored description is overwritten before the comparison. Storing
            // first also means the iterator is no longer used once events go out.
            const AccessibleDescription previous = before->second;
            before->second = *now;
            if (!fresh) announceChange(object, previous, *now);
        }
    }

private:
    std::vector<std::uint64_t> topElements() const { return view()->tree().accessibility().children(); }

    // Never makes an object. Null means either that none was made for this view or that the
    // registry no longer has it.
    QAccessibleInterface* known(std::uint64_t id) const {
        auto found = elements_.find(id);
        return found == elements_.end() ? nullptr : QAccessible::accessibleInterface(found->second);
    }

    // The tests are independent, so one layout can send several events for the same object.
    static void announceChange(QAccessibleInterface* object, const AccessibleDescription& before,
                               const AccessibleDescription& now) {
        if (before.name != now.name) {
            QAccessibleEvent event(object, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
        if (before.description != now.description) {
            QAccessibleEvent event(object, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
        // A numeric value goes out as a number, otherwise the text does, and a missing text
        // becomes an empty string. A slider moving from 0.4 to 0.5 sends 0.5, even if its text
        // stayed the same.
        if (before.value != now.value || before.numericValue != now.numericValue) {
            QAccessibleValueChangeEvent event(object, now.numericValue ? QVariant(*now.numericValue)
                                                                       : QVariant(qs(now.value.value_or(""))));
            QAccessible::updateAccessibility(&event);
        }
        if (before.state != now.state) {
            // A flag set here means that this part of the state changed, not that it is now on:
            // unticking a checkbox also sets changed.checked. The new setting is read from
            // state().
            QAccessible::State changed;
            changed.focused = before.state.focused != now.state.focused;
            changed.selected = before.state.selected != now.state.selected;
            changed.checked = before.state.checked != now.state.checked;
            changed.disabled = before.state.disabled != now.state.disabled;
            changed.focusable = before.state.focusable != now.state.focusable;
            QAccessibleStateChangeEvent event(object, changed);
            QAccessible::updateAccessibility(&event);
        }
    }

    // A cache that const queries such as child() fill, hence mutable. Since element() can insert
    // here, it must not be called while iterating over this map.
    mutable std::unordered_map<std::uint64_t, QAccessible::Id> elements_;
    // What each object said when last announced.
    std::unordered_map<std::uint64_t, AccessibleDescription> seen_;
    std::optional<std::uint64_t> lastFocus_;
};

// The query makes the root through the installed factory if the widget has none yet. The checked
// cast gives null if some other interface answers for the widget.
ViewWidgetAccessible* rootOf(ViewWidget* widget) {
    return widget ? dynamic_cast<ViewWidgetAccessible*>(QAccessible::queryAccessibleInterface(widget)) : nullptr;
}

// A view without a parent in the tree hangs directly under the widget's root. Asking can make the
// parent's object and so add to the root's elements_.
QAccessibleInterface* ElementAccessible::parent() const {
    ViewWidgetAccessible* root = rootOf(widget_);
    if (!root) return nullptr;
    const std::optional<std::uint64_t> up = tree().parent(id_);
    return up ? root->element(*up) : root;
}

QAccessibleInterface* ElementAccessible::child(int index) const {
    const std::vector<std::uint64_t> ids = children();
    ViewWidgetAccessible* root = rootOf(widget_);
    if (!root || index < 0 || std::size_t(index) >= ids.size()) return nullptr;
    return root->element(ids[std::size_t(index)]);
}

// The child may be the root or a native widget's interface, which gives -1. Identities are
// compared and not pointers, so no object has to be made.
int ElementAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* element = dynamic_cast<const ElementAccessible*>(child);
    if (!element) return -1;
    const std::vector<std::uint64_t> ids = children();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == element->id_) return int(i);
    }
    return -1;
}

QAccessibleInterface* ElementAccessible::childAt(int x, int y) const {
    ViewWidgetAccessible* root = rootOf(widget_);
    if (!root) return nullptr;
    // widget_ cannot be null here, since rootOf() gives null for a null widget. Frames are in the
    // widget's coordinates at every depth, so one local point serves for all children.
    const QPoint local = widget_->mapFromGlobal(QPoint(x, y));
    const std::vector<std::uint64_t> ids = children();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        const auto frame = tree().frame(*it);
        if (frame && frame->contains({double(local.x()), double(local.y())})) return root->element(*it);
    }
    return nullptr;
}

QString ElementAccessible::text(QAccessible::Text t) const {
    const auto d = describe();
    if (!d) return {};
    switch (t) {
    case QAccessible::Name: return qs(d->name);
    case QAccessible::Description: return qs(d->description);
    case QAccessible::Value: return qs(d->value.value_or(""));
    default: return {};
    }
}

QRect ElementAccessible::rect() const {
    const auto frame = tree().frame(id_);
    if (!frame || !widget_) return {};
    // Rounded down with floor, because a plain cast rounds towards zero: -0.5 becomes -1 and not
    // 0. The size is rounded up on its own, so a frame at 10.4 with width 20.3 is reported at 10
    // with width 21.
    const QPoint origin = widget_->mapToGlobal(QPoint(int(std::floor(frame->minX())), int(std::floor(frame->minY()))));
    return {origin, QSize(int(std::ceil(frame->width())), int(std::ceil(frame->height())))};
}

QAccessible::State ElementAccessible::state() const {
    QAccessible::State s;
    const auto d = describe();
    if (!d || !widget_) {
        // Without a description no other flag can be answered, so the object only says that it is
        // invalid.
        s.invalid = true;
        return s;
    }
    s.focusable = d->state.focusable;
    // Both are needed: the tree's focused view holds the keyboard only while the widget has the Qt
    // focus.
    s.focused = d->state.focused && widget_->hasFocus();
    s.selectable = d->role == AccessibleRole::listItem;
    s.selected = d->state.selected;
    s.checkable = d->state.checkable;
    s.checked = d->state.checked;
    s.disabled = d->state.disabled;
    // Scrolled out of its scroll view, or of the window.
    const QRect shown = rect().intersected(QRect(widget_->mapToGlobal(QPoint(0, 0)), widget_->size()));
    // Set only when nothing of the element lies within the widget; a row cut in half by the edge
    // still counts as on screen.
    s.offscreen = shown.isEmpty();
    s.invisible = !widget_->isVisible();
    return s;
}

// Each interface is a separate base with its own address inside the object, so the pointer must be
// cast to that base before it becomes void*. Apart from actions, an interface is offered only if
// the view has what it reports.
void* ElementAccessible::interface_cast(QAccessible::InterfaceType type) {
    switch (type) {
    case QAccessible::ActionInterface: return static_cast<QAccessibleActionInterface*>(this);
    case QAccessible::ValueInterface: {
        const auto d = describe();
        return d && d->numericValue ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }
    case QAccessible::TableInterface: {
        const auto d = describe();
        return d && d->rowCount ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
    }
    case QAccessible::TableCellInterface:
        return tree().rowIndex(id_) ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    default: return nullptr;
    }
}

QStringList ElementAccessible::actionNames() const {
    QStringList names;
    if (const auto d = describe()) {
        for (AccessibleAction action : d->actions) names.append(qtAction(action));
    }
    return names;
}

// An unknown name, or one the view does not offer at this moment, does nothing.
void ElementAccessible::doAction(const QString& name) {
    const auto d = describe();
    if (!d || !widget_) return;
    for (AccessibleAction action : d->actions) {
        if (qtAction(action) != name) continue;
        // After the request is answered, so that an action that opens a
        // dialog does not hold the screen reader up.
        QMetaObject::invokeMethod(
            widget_.data(),
            [widget = widget_, id = id_, action] {
                // The widget can go before the queued call runs. The lambda carries the identity
                // and not this, because announce() may delete the element in the meantime.
                if (!widget) return;
                // The widget must hold the keyboard focus as well, or state() would go on
                // reporting the element as not focused.
                if (action == AccessibleAction::focus) widget->setFocus(Qt::OtherFocusReason);
                widget->tree().accessibility().perform(id, action);
            },
            Qt::QueuedConnection);
        return;
    }
}

QVariant ElementAccessible::currentValue() const {
    const auto d = describe();
    return d && d->numericValue ? QVariant(*d->numericValue) : QVariant();
}

// Matches the row's index in the whole list, not its place among the children: with rows 20 to 39
// built, row 25 is found and row 5 gives null.
QAccessibleInterface* ElementAccessible::cellAt(int row, int column) const {
    ViewWidgetAccessible* root = rootOf(widget_);
    if (!root || column != 0) return nullptr;
    for (std::uint64_t id : children()) {
        if (tree().rowIndex(id) == std::size_t(row)) return root->element(id);
    }
    return nullptr;
}

// Makes objects for the selected children, which selectedRows() avoids by returning plain indexes.
QList<QAccessibleInterface*> ElementAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    ViewWidgetAccessible* root = rootOf(widget_);
    if (!root) return cells;
    for (std::uint64_t id : children()) {
        const auto d = tree().describe(id);
        if (d && d->state.selected) cells.append(root->element(id));
    }
    return cells;
}

QList<int> ElementAccessible::selectedRows() const {
    QList<int> rows;
    for (std::uint64_t id : children()) {
        const auto d = tree().describe(id);
        const auto row = tree().rowIndex(id);
        if (d && d->state.selected && row) rows.append(int(*row));
    }
    return rows;
}

// Null for any other object lets Qt go on to its other factories.
QAccessibleInterface* viewWidgetFactory(const QString&, QObject* object) {
    // The painting widget has no meta-object of its own, so it is known by
    // its type; Qt's registry owns what this returns.
    auto* widget = dynamic_cast<ViewWidget*>(object);
    return widget ? std::make_unique<ViewWidgetAccessible>(widget).release() : nullptr;
}

}  // namespace

// Called from each painting widget's constructor; the static initializer runs once, so the factory
// is registered a single time.
void installViewAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(viewWidgetFactory);
        return true;
    }();
    (void)installed;
}

void announceAccessibilityChanges(ViewWidget& widget) {
    // Tested before rootOf(), which would otherwise make the root object with nobody listening.
    if (!QAccessible::isActive()) return;
    if (ViewWidgetAccessible* root = rootOf(&widget)) root->announce();
}

}  // namespace tovira::qt
