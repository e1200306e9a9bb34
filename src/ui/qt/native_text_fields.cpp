/*
 * Lays real Qt editors over the text fields of a kit view tree and keeps the two in step. A sync
 * takes the tree's current fields, reuses or creates an editor for each, and drops the editors of
 * fields that are gone. Typing, Return and focus travel the other way, from the widgets' signals
 * and an event filter into the tree. The editors are children of the host widget but owned here,
 * and a second map leads from a widget back to its field's id for the filter.
 */
#include "ui/qt/native_text_fields.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "ui/qt/interface_font.h"

namespace tovira::qt {

// One field's widget: either `line` or `block` is set, matching `multiline`, and the accessors
// rely on it. `plain` stays empty until the first placing.
struct NativeTextFields::Editor {
    std::uint64_t id = 0;
    bool multiline = false;
    std::optional<bool> plain;
    std::unique_ptr<QLineEdit> line;
    std::unique_ptr<QPlainTextEdit> block;

    QWidget* widget() const { return line ? static_cast<QWidget*>(line.get()) : block.get(); }
    QString text() const { return line ? line->text() : block->toPlainText(); }
};

NativeTextFields::NativeTextFields(QWidget& host, kit::ViewTree& tree, std::function<void(bool forward)> moveFocus)
    : host_(host), tree_(tree), moveFocus_(std::move(moveFocus)) {}

// Defaulted here because deleting an Editor needs its full type, which only this source file
// defines.
NativeTextFields::~NativeTextFields() = default;

QWidget* NativeTextFields::editor(std::uint64_t field) const {
    auto found = editors_.find(field);
    return found == editors_.end() ? nullptr : found->second->widget();
}

std::vector<std::uint64_t> NativeTextFields::fields() const {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, editor] : editors_) ids.push_back(id);
    return ids;
}

void NativeTextFields::sync() {
    // While this is set, text written into a multi-line editor is not sent back to the tree:
    // QPlainTextEdit emits textChanged for changes made in code as well as for typing.
    syncing_ = true;
    const std::vector<kit::TextFieldInfo> fields = tree_.textFields();
    std::map<std::uint64_t, std::unique_ptr<Editor>> kept;
    for (const kit::TextFieldInfo& info : fields) {
        const bool multiline = info.maxLines > 1;
        auto found = editors_.find(info.id);
        std::unique_ptr<Editor> editor;
        // An editor fits only while its kind does: a field whose maxLines goes from 1 to 3 gets a
        // new widget. Moving the editor out leaves a null entry in `editors_`, which marks it as
        // reused for the clean-up below.
        if (found != editors_.end() && found->second->multiline == multiline) editor = std::move(found->second);
        if (!editor) {
            editor = std::make_unique<Editor>();
            editor->id = info.id;
            editor->multiline = multiline;
            const std::uint64_t id = info.id;
            if (multiline) {
                editor->block = std::make_unique<QPlainTextEdit>(&host_);
                editor->block->setTabChangesFocus(true);
                // The view sizes the field to its lines (its placeholder's
                // while empty), wrapped at its width, so the text starts at
                // the field's edge; beyond its last line it scrolls with the
                // caret, as the view's own fields do, without a bar.
                editor->block->document()->setDocumentMargin(0);
                editor->block->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                editor->block->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                QPlainTextEdit* block = editor->block.get();
                connect(block, &QPlainTextEdit::textChanged, this, [this, id, block] {
                    if (!syncing_) tree_.setText(id, block->toPlainText().toStdString());
                });
            } else {
                editor->line = std::make_unique<QLineEdit>(&host_);
                QLineEdit* line = editor->line.get();
                // Unlike textChanged, textEdited is not emitted by setText(), so this needs no
                // check of `syncing_`.
                connect(line, &QLineEdit::textEdited, this,
                        [this, id](const QString& text) { tree_.setText(id, text.toStdString()); });
                connect(line, &QLineEdit::returnPressed, this, [this, id] { tree_.submit(id); });
            }
            editor->widget()->installEventFilter(this);
            fieldOf_[editor->widget()] = id;
            editor->widget()->show();
        }
        place(*editor, info);
        kept[info.id] = std::move(editor);
    }
    for (const auto& [id, editor] : editors_) {
        // What is still non-null was not reused and is destroyed by the assignment below. Its key
        // must go first, or `fieldOf_` would keep the address of a dead widget, which a later one
        // could be given.
        if (editor) fieldOf_.erase(editor->widget());
    }
    editors_ = std::move(kept);
    syncing_ = false;
}

void NativeTextFields::place(Editor& editor, const kit::TextFieldInfo& info) {
    QWidget* widget = editor.widget();
    // Rounds outwards to whole pixels, so nothing is cut off: a field from x 10.4 to 30.6 gets 10
    // to 31.
    const QRect frame = QRectF(info.frame.minX(), info.frame.minY(), info.frame.width(), info.frame.height()).toAlignedRect();
    if (widget->geometry() != frame) widget->setGeometry(frame);
    const QFont font = interfaceFont(info.font, widget->logicalDpiY());
    if (widget->font() != font) widget->setFont(font);
    widget->setEnabled(info.isEnabled);
    const bool plain = info.style == kit::TextFieldStyle::plain;
    const QString text = QString::fromStdString(info.text);
    const QString placeholder = QString::fromStdString(info.placeholder);
    // A screen reader names the field by what it asks for, even once it holds text.
    if (widget->accessibleName() != placeholder) widget->setAccessibleName(placeholder);
    if (editor.line) {
        QLineEdit& line = *editor.line;
        line.setFrame(!plain);
        line.setClearButtonEnabled(info.isSearch);
        if (line.placeholderText() != placeholder) line.setPlaceholderText(placeholder);
        // Written only when the view changed it, so the caret stays put
        // while the user types.
        if (line.text() != text) line.setText(text);
    } else {
        QPlainTextEdit& block = *editor.block;
        block.setFrameShape(plain ? QFrame::NoFrame : QFrame::StyledPanel);
        if (block.placeholderText() != placeholder) block.setPlaceholderText(placeholder);
        // Setting the text again would put the caret back at the start and clear the undo history,
        // hence the comparison.
        if (block.toPlainText() != text) block.setPlainText(text);
    }
    // An empty optional equals neither true nor false, so a new editor always gets its style sheet
    // here; later only a change of style sets it again.
    if (editor.plain != plain) {
        // A plain field shows the view behind it, as the kit draws it.
        editor.plain = plain;
        widget->setStyleSheet(plain ? QStringLiteral("background: transparent;") : QString());
    }
    // Focus is taken over only from the host itself, never from another widget the user has moved
    // to. The FocusIn that follows reports the same field to the tree.
    if (info.isFocused && !widget->hasFocus() && host_.hasFocus()) widget->setFocus(Qt::OtherFocusReason);
}

// Hands the keyboard to the editor of the field the tree has focused; false tells the caller that
// no field is focused, or that the focused one has no editor here.
bool NativeTextFields::focusEditorOfFocusedField() {
    const auto focused = tree_.focused();
    if (!focused) return false;
    QWidget* widget = editor(*focused);
    if (!widget) return false;
    widget->setFocus(Qt::TabFocusReason);
    return true;
}

bool NativeTextFields::eventFilter(QObject* watched, QEvent* event) {
    const auto found = fieldOf_.find(watched);
    if (found == fieldOf_.end()) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        tree_.setFocus(found->second);
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift+Tab usually arrives as Backtab, but a Tab with Shift held counts as backward
            // too. The key is consumed, so Qt's own focus chain does not move the focus as well.
            moveFocus_(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tovira::qt
