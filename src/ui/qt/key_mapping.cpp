#include "ui/qt/key_mapping.h"

#include <QKeySequence>

namespace tovira::qt {

std::optional<kit::KeyEvent> kitKeyEvent(const QKeyEvent& event) {
    kit::KeyEvent out;
    const Qt::KeyboardModifiers m = event.modifiers();
    if (m & Qt::ShiftModifier) out.modifiers = out.modifiers | kit::Modifiers::shift;
    if (m & Qt::ControlModifier) out.modifiers = out.modifiers | kit::Modifiers::command;
    if (m & Qt::AltModifier) out.modifiers = out.modifiers | kit::Modifiers::option;
    if (m & Qt::MetaModifier) out.modifiers = out.modifiers | kit::Modifiers::control;

    switch (event.key()) {
    case Qt::Key_Up: out.code = kit::KeyCode::upArrow; return out;
    case Qt::Key_Down: out.code = kit::KeyCode::downArrow; return out;
    case Qt::Key_Left: out.code = kit::KeyCode::leftArrow; return out;
    case Qt::Key_Right: out.code = kit::KeyCode::rightArrow; return out;
    case Qt::Key_Return:
    case Qt::Key_Enter: out.code = kit::KeyCode::returnKey; return out;
    case Qt::Key_Escape: out.code = kit::KeyCode::escape; return out;
    case Qt::Key_Tab: out.code = kit::KeyCode::tab; return out;
    // Shift-Tab arrives as a key of its own.
    case Qt::Key_Backtab:
        out.code = kit::KeyCode::tab;
        out.modifiers = out.modifiers | kit::Modifiers::shift;
        return out;
    case Qt::Key_Space: out.code = kit::KeyCode::space; return out;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: out.code = kit::KeyCode::deleteKey; return out;
    default: break;
    }
    // Character keys by the key, not the text: with Control held the text is
    // a control character.
    const int key = event.key();
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        out.characters = QKeySequence(key).toString().toLower().toStdString();
        return out;
    }
    const QString text = event.text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
        out.characters = text.toLower().toStdString();
        return out;
    }
    return std::nullopt;
}

}  // namespace tovira::qt
