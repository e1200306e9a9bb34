/*
 * Translates key presses from Qt into the kit's events, and the kit's shortcuts into Qt key
 * sequences. Both directions use the same modifier pairs, so they must be changed together.
 */
#include "ui/qt/key_mapping.h"

#include <QKeySequence>

namespace tovira::qt {

std::optional<kit::KeyEvent> kitKeyEvent(const QKeyEvent& event) {
    kit::KeyEvent out;
    const Qt::KeyboardModifiers m = event.modifiers();
    if (m & Qt::ShiftModifier) out.modifiers = out.modifiers | kit::Modifiers::shift;
    // Control stands for the kit's command, and Meta for its control; the names do not line up.
    if (m & Qt::ControlModifier) out.modifiers = out.modifiers | kit::Modifiers::command;
    if (m & Qt::AltModifier) out.modifiers = out.modifiers | kit::Modifiers::option;
    if (m & Qt::MetaModifier) out.modifiers = out.modifiers | kit::Modifiers::control;

    // Named keys return here with a code and no characters. Space is among them, so it never
    // reaches the character range below.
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
    // Both keys become one code, so the way back can give only one of them: Backspace.
    case Qt::Key_Delete: out.code = kit::KeyCode::deleteKey; return out;
    default: break;
    }
    // Character keys by the key, not the text: with Control held the text is
    // a control character.
    const int key = event.key();
    // In this range Qt's key values are the ASCII codes. Shift with A gives "a" plus the shift
    // modifier, so letter case never tells two events apart.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        out.characters = QKeySequence(key).toString().toLower().toStdString();
        return out;
    }
    // Keys beyond ASCII, such as an accented letter, are known by their text. A modifier pressed
    // alone has none and gives no event.
    const QString text = event.text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
        out.characters = text.toLower().toStdString();
        return out;
    }
    return std::nullopt;
}

QKeySequence keySequence(const kit::KeyboardShortcut& shortcut) {
    const auto has = [&](kit::Modifiers m) {
        return (static_cast<std::uint8_t>(shortcut.modifiers) & static_cast<std::uint8_t>(m)) != 0;
    };
    Qt::KeyboardModifiers modifiers;
    if (has(kit::Modifiers::shift)) modifiers |= Qt::ShiftModifier;
    if (has(kit::Modifiers::command)) modifiers |= Qt::ControlModifier;
    if (has(kit::Modifiers::option)) modifiers |= Qt::AltModifier;
    if (has(kit::Modifiers::control)) modifiers |= Qt::MetaModifier;
    Qt::Key key = Qt::Key_unknown;
    switch (shortcut.code) {
    case kit::KeyCode::upArrow: key = Qt::Key_Up; break;
    case kit::KeyCode::downArrow: key = Qt::Key_Down; break;
    case kit::KeyCode::leftArrow: key = Qt::Key_Left; break;
    case kit::KeyCode::rightArrow: key = Qt::Key_Right; break;
    case kit::KeyCode::returnKey: key = Qt::Key_Return; break;
    case kit::KeyCode::escape: key = Qt::Key_Escape; break;
    case kit::KeyCode::tab: key = Qt::Key_Tab; break;
    case kit::KeyCode::space: key = Qt::Key_Space; break;
    case kit::KeyCode::deleteKey: key = Qt::Key_Backspace; break;
    case kit::KeyCode::character: {
        // Qt names a character key by its upper-case code point.
        const QString text = QString::fromStdString(shortcut.characters).toUpper();
        // One UTF-16 unit is needed to name a key. Empty characters give an empty sequence, as
        // does "ß", whose upper case is "SS".
        if (text.size() != 1) return {};
        key = Qt::Key(text.at(0).unicode());
        break;
    }
    }
    // Command with "k" becomes Control and Key_K.
    return QKeySequence(QKeyCombination(modifiers, key));
}

}  // namespace tovira::qt
