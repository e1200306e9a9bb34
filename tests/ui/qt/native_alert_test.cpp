/*
 * Shows kit alerts as native Qt dialogs over a plain window, then checks which button Return picks
 * and how wide the dialogs come out. A test hands an Alert to the fixture, which holds the
 * resulting NativeAlert and collects the button index from each response in one vector. The key
 * events are made by hand and sent to the dialog's focused widget, and the test then reads the
 * vector or measures the dialog. A reference returned by present() lasts until the next present()
 * replaces the alert or the fixture goes.
 */
#include "ui/qt/native_alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "qt_fixture.h"

namespace tovira::qt::testing {
namespace {

using kit::Alert;
using kit::AlertButton;

class NativeAlertTest : public QtTest {
protected:
    // Shows `alert` over a window, as a view's alert is shown.
    NativeAlert& present(Alert alert) {
        parent.resize(600, 400);
        parent.show();
        // The new alert is built before the assignment destroys the old one, so for a moment two
        // of them exist over the same parent.
        shown = std::make_unique<NativeAlert>(
            &parent,
            kit::AlertRequest{.id = 1,
                              .alert = std::move(alert),
                              .respond = [this](std::optional<std::size_t> button,
                                                const std::string&) { answers.push_back(button); }},
            nullptr);
        // Delivers the events that showing has queued, before a test looks at the dialog's focus
        // or size.
        QCoreApplication::processEvents();
        return *shown;
    }
    // Return, as the user presses it in the dialog: to its focused widget.
    void pressReturn() {
        // Without a focused widget the dialog itself gets the key. A key that a child ignores
        // climbs to its parent in any case, because QApplication passes ignored key events
        // upwards.
        QWidget* target = shown->dialog().focusWidget() ? shown->dialog().focusWidget() : &shown->dialog();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    }

    // Declared before the alert so that it is destroyed after it: the alert holds on to this
    // window as its parent.
    QWidget parent;
    std::unique_ptr<NativeAlert> shown;
    // One entry for each response, in order of arrival. The text that comes with a response is
    // dropped.
    std::vector<std::optional<std::size_t>> answers;
};

// Return takes the first plain choice; a dialog whose other choice destroys
// something cancels on Return, so that no key press deletes.
TEST_F(NativeAlertTest, ReturnNeverChoosesADestructiveButton) {
    const struct {
        const char* name;
        std::vector<AlertButton> buttons;
        // An index into buttons as they are listed here, not their place on the screen, which the
        // platform's button order may change.
        std::size_t chosen;
    } cases[] = {
        {"delete or cancel",
         {{"Видалити", AlertButton::Role::destructive}, {"Скасувати", AlertButton::Role::cancel}},
         1},
        {"stop and quit or cancel",
         {{"Зупинити й вийти", AlertButton::Role::normal}, {"Скасувати", AlertButton::Role::cancel}},
         0},
        {"cancel first", {{"Скасувати", AlertButton::Role::cancel}, {"Зберегти", AlertButton::Role::normal}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector outlives a case, so without this the second case would still hold the first
        // one's answer and fail the comparison below.
        answers.clear();
        present(Alert{.title = "Видалити «Планування релізу»?",
                      .message = std::string("Аудіо, текст і підсумок зникнуть з цього комп'ютера."),
                      .buttons = c.buttons,
                      .style = Alert::Style::confirmationDialog});
        pressReturn();
        // Compares the whole vector, so a Return that answers twice fails just as a wrong button
        // does. For "delete or cancel" it must be exactly {1}.
        EXPECT_EQ(answers, std::vector<std::optional<std::size_t>>{c.chosen});
    }
}

// The rename dialog: its title whole, and a field that shows a meeting's
// title whole, not a narrow strip the buttons' width allows.
TEST_F(NativeAlertTest, ATextFieldsDialogIsWideEnoughForItsTitleAndItsField) {
    // The loop varies the text inside the field; the alert's own title stays the same in both
    // passes.
    for (const std::string title : {"Перейменувати зустріч", "Щотижнева зустріч команди продукту з дизайнерами"}) {
        SCOPED_TRACE(title);
        std::string field = title;
        NativeAlert& alert = present(Alert{
            .title = "Перейменувати зустріч",
            .buttons = {{"Зберегти", AlertButton::Role::normal}, {"Скасувати", AlertButton::Role::cancel}},
            .textField = kit::AlertTextField{.placeholder = "Назва",
                                             .text = kit::Binding<std::string>([&] { return field; },
                                                                               [&](const std::string& v) { field = v; })}});
        QDialog& dialog = alert.dialog();
        // Shrinks or grows the dialog to what its layout asks for, so that the widths below come
        // from its contents.
        dialog.adjustSize();
        QFont bold = dialog.font();
        bold.setBold(true);
        EXPECT_GE(dialog.width(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("Перейменувати зустріч")) + 100);
        QLineEdit* edit = alert.textField();
        ASSERT_NE(edit, nullptr);
        EXPECT_GE(edit->width(), 320);
        // The fixed 320 alone would not do for the longer text, whose width depends on the font,
        // so the field is measured against its text too.
        EXPECT_GT(edit->width(), edit->fontMetrics().horizontalAdvance(QString::fromStdString(title)));
        pressReturn();
        // Takes the last entry because the answers are not cleared between passes: after the
        // second one the vector holds two.
        EXPECT_EQ(answers.back(), std::optional<std::size_t>(0)) << "Return saves";
    }
}

// The delete confirmation: a message box sizes itself to its text, which
// left its title cut in the title bar.
TEST_F(NativeAlertTest, AConfirmationIsWideEnoughForItsTitle) {
    const QString title = QStringLiteral("Видалити «Щотижнева зустріч команди»?");
    NativeAlert& alert = present(Alert{.title = title.toStdString(),
                                       .message = std::string("Аудіо, текст і підсумок зникнуть з цього комп'ютера."),
                                       .buttons = {{"Видалити", AlertButton::Role::destructive},
                                                   {"Скасувати", AlertButton::Role::cancel}},
                                       .style = Alert::Style::confirmationDialog,
                                       .titleVisible = true});
    QDialog& dialog = alert.dialog();
    QCoreApplication::processEvents();
    QFont bold = dialog.font();
    bold.setBold(true);
    // Nothing calls adjustSize() here: the width checked is the one the dialog took by itself when
    // shown.
    EXPECT_GE(dialog.width(), QFontMetrics(bold).horizontalAdvance(title) + 100);
}

}  // namespace
}  // namespace tovira::qt::testing
