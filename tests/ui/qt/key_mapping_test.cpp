/*
 * Checks the translation between Qt's keys and the kit's in both directions. One table feeds
 * hand-built key presses to kitKeyEvent and compares code, characters and modifiers. The other
 * turns shortcuts into key sequences, then sends each sequence's key back through kitKeyEvent, so
 * a change to one mapping that the other doesn't follow fails here.
 */
#include "qt_fixture.h"
#include "ui/qt/key_mapping.h"

namespace tovira::qt::testing {
namespace {

using kit::KeyCode;
using kit::Modifiers;

TEST(KeyMappingTest, QtKeysBecomeTheKitsKeys) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // The text carried by the press can't be the only source of characters: Ctrl+R brings a
        // control character and Ctrl+comma nothing, yet "r" and "," are expected.
        QString text;
        // Empty where the press gives no kit event, as for Shift alone or F5.
        std::optional<kit::KeyEvent> expected;
    };
    // Ctrl becomes command, Alt option and Meta control, while the keypad flag is dropped. Letters
    // come out in lower case with shift kept as a modifier, so Ctrl+Shift+B is "b" with command
    // and shift.
    const Case cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, "\t", kit::KeyEvent{KeyCode::tab}},
        {Qt::Key_Backtab, Qt::ShiftModifier, {}, kit::KeyEvent{KeyCode::tab, {}, Modifiers::shift}},
        {Qt::Key_Space, Qt::NoModifier, " ", kit::KeyEvent{KeyCode::space}},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", kit::KeyEvent{KeyCode::returnKey}},
        {Qt::Key_Down, Qt::NoModifier, {}, kit::KeyEvent{KeyCode::downArrow}},
        {Qt::Key_Backspace, Qt::NoModifier, {}, kit::KeyEvent{KeyCode::deleteKey}},
        // Control is the shortcut key: ⌘R is Ctrl+R, its text a control character.
        {Qt::Key_R, Qt::ControlModifier, "\x12", kit::KeyEvent{KeyCode::character, "r", Modifiers::command}},
        {Qt::Key_Comma, Qt::ControlModifier, {}, kit::KeyEvent{KeyCode::character, ",", Modifiers::command}},
        {Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, {}, kit::KeyEvent{KeyCode::character, "b", Modifiers::command | Modifiers::shift}},
        {Qt::Key_Q, Qt::AltModifier | Qt::MetaModifier, {}, kit::KeyEvent{KeyCode::character, "q", Modifiers::option | Modifiers::control}},
        // A Cyrillic layout types its own letters.
        {0x0419, Qt::ShiftModifier, QStringLiteral("Й"), kit::KeyEvent{KeyCode::character, "й", Modifiers::shift}},
        {Qt::Key_Shift, Qt::ShiftModifier, {}, std::nullopt},
        {Qt::Key_F5, Qt::NoModifier, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto mapped = kitKeyEvent(QKeyEvent(QEvent::KeyPress, c.key, c.modifiers, c.text));
        // Stops the test on a mismatch, since the checks below read both optionals; when both are
        // empty the row is done.
        ASSERT_EQ(mapped.has_value(), c.expected.has_value()) << std::hex << c.key;
        if (!mapped) continue;
        EXPECT_EQ(mapped->code, c.expected->code) << std::hex << c.key;
        EXPECT_EQ(mapped->characters, c.expected->characters) << std::hex << c.key;
        EXPECT_EQ(mapped->modifiers, c.expected->modifiers) << std::hex << c.key;
    }
}

TEST(KeyMappingTest, AShortcutIsTheKeySequenceThatMapsBackToIt) {
    struct Case {
        kit::KeyboardShortcut shortcut;
        QKeySequence expected;
    };
    // A character given without modifiers expects Ctrl, the kit's command, whereas the default
    // action is Return with no modifier.
    const Case cases[] = {
        {kit::KeyboardShortcut::character("r"), QKeySequence(Qt::CTRL | Qt::Key_R)},
        {kit::KeyboardShortcut::character(","), QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {kit::KeyboardShortcut::character("b", Modifiers::command | Modifiers::shift),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B)},
        {kit::KeyboardShortcut::character("q", Modifiers::option | Modifiers::control),
         QKeySequence(Qt::ALT | Qt::META | Qt::Key_Q)},
        {kit::KeyboardShortcut::defaultAction(), QKeySequence(Qt::Key_Return)},
        {{KeyCode::escape, {}, Modifiers::none}, QKeySequence(Qt::Key_Escape)},
    };
    for (const Case& c : cases) {
        const QKeySequence keys = keySequence(c.shortcut);
        EXPECT_EQ(keys, c.expected) << keys.toString().toStdString();
        // Pressed, the sequence's key is the shortcut's.
        const QKeyCombination combination = keys[0];
        // Built without text, so the match rests on key and modifiers alone: Ctrl+Shift+B has to
        // come back as "b" with command and shift.
        const auto pressed = kitKeyEvent(QKeyEvent(QEvent::KeyPress, combination.key(), combination.keyboardModifiers()));
        ASSERT_TRUE(pressed);
        EXPECT_TRUE(c.shortcut.matches(*pressed)) << keys.toString().toStdString();
    }
}

}  // namespace
}  // namespace tovira::qt::testing
