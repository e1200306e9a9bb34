/*
 * Sends synthetic Qt events to a ViewWidget and checks what comes of them in three ways: by what
 * the callbacks record, by pixels of a grabbed image, and by the native editors, menus and dialogs
 * the widget puts up. A test finds a view by query, takes the centre of its frame in widget
 * coordinates and sends the event there directly, without the event queue. State kept in plain
 * variables does not rebuild the views by itself; code that changes it calls setNeedsBuild, and
 * settling then applies it. A save dialog blocks the click that opens it, so its answer is queued
 * beforehand.
 */
#include <QApplication>
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qt_fixture.h"
#include "support/environment_variable.h"
#include "support/temp_dir.h"
#include "ui/qt/qt_texts.h"
#include "ui/qt/view_widget.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

// Compared exactly with grabbed pixels, so the points sampled must lie in flat fills, away from
// text and smoothed edges.
const QRgb redPixel = qRgba(255, 0, 0, 255);
const QRgb greenPixel = qRgba(0, 255, 0, 255);
const QRgb bluePixel = qRgba(0, 0, 255, 255);

// Red while pressed, green otherwise, whatever the label.
class SignalButtonStyle final : public ButtonStyle {
public:
    // The frame fixes the size at 120 by 40, so a test can choose its sample points without
    // knowing how wide the label is.
    View makeBody(const ButtonConfiguration& c) const override {
        return c.label.frame(120, 40).background(Rectangle().fill(c.isPressed ? Color::rgb(1, 0, 0) : Color::rgb(0, 1, 0)));
    }
};

class ViewWidgetTest : public QtTest {
protected:
    // Callbacks append here in the order they run, so comparing the whole vector also shows that
    // nothing else ran. As a member of the fixture it outlives the widgets, which are locals of
    // the tests.
    std::vector<std::string> log;

    // Settles before returning, so that frames, native editors and an alert presented from the
    // start are there for the test's first look.
    std::unique_ptr<ViewWidget> show(std::function<View()> root, QSize size = {300, 240}) {
        auto widget = std::make_unique<ViewWidget>(host, std::move(root), EnvironmentValues{});
        widget->resize(size);
        widget->show();
        settle(*widget);
        return widget;
    }
    static void settle(ViewWidget& widget) {
        QCoreApplication::processEvents();
        widget.updateNow();
    }
    // Settles first, so a change marked just before is in the picture. The tests index the image
    // with widget coordinates, which match its pixels at a device pixel ratio of 1.
    static QImage grab(ViewWidget& widget) {
        settle(widget);
        return widget.grab().toImage();
    }
    static QPointF centre(ViewWidget& widget, const Query& query) {
        const auto node = widget.tree().find(query);
        // ASSERT cannot be used in a function that returns a value. A missing view is recorded as
        // a failure here and the test goes on with the centre of a default Rect.
        EXPECT_TRUE(node) << query.value;
        const Rect f = node ? node->frame() : Rect{};
        return {f.midX(), f.midY()};
    }
    static void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
                      QPointF global = {-1, -1}) {
        // Qt's buttons() describes the state after the event: a release leaves nothing held, a
        // press or a move includes the button. A move was caused by no button, hence NoButton as
        // its own button below.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        // A negative x in global means that no screen position was given, and it is worked out
        // from the widget. A drag that moves the widget has to pass its own, as the mapping
        // changes under it.
        QMouseEvent event(type, at, global.x() < 0 ? widget.mapToGlobal(at) : global,
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
    static void click(QWidget& widget, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        mouse(widget, QEvent::MouseButtonPress, at, button);
        mouse(widget, QEvent::MouseButtonRelease, at, button);
    }
    // An editor inserts the text of the event, not the key code, so typing a letter needs the text
    // argument; keys such as Tab and Return do without it.
    static void key(QWidget& widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(&widget, &release);
    }
};

TEST_F(ViewWidgetTest, AClickOnAPaintedButtonReachesItsAction) {
    auto widget = show([this] {
        return VStack({Button("Записати", [this] { log.push_back("record"); }),
                       Button("Зупинити", [this] { log.push_back("stop"); }).disabled(true)});
    });
    click(*widget, centre(*widget, Query::label("Записати")));
    click(*widget, centre(*widget, Query::label("Зупинити")));
    // The corner is clear of both buttons. With the disabled one clicked before it, the single
    // entry in the log proves that neither click reached an action.
    click(*widget, {5, 5});
    EXPECT_EQ(log, std::vector<std::string>{"record"});
}

TEST_F(ViewWidgetTest, TabFocusesControlsAndSpaceFlipsTheFocusedToggle) {
    bool sounds = false;
    auto widget = show([&] {
        return VStack({Button("Записати", [this] { log.push_back("record"); }),
                       Toggle("Звуки", Binding<bool>([&] { return sounds; }, [&](const bool& v) { sounds = v; }))
                           .frame({.width = 200})});
    });
    widget->setFocus();
    // Taken while no control has the focus, as the picture to compare the focus ring with.
    const QImage before = grab(*widget);
    // The first Tab goes to the button and the second to the toggle. Space must then flip the
    // toggle and leave the log empty, which shows that the button did not get the key.
    key(*widget, Qt::Key_Tab);
    key(*widget, Qt::Key_Tab);
    key(*widget, Qt::Key_Space);
    EXPECT_TRUE(sounds);
    EXPECT_TRUE(log.empty());
    // One step back returns to the button, which Return presses. It keeps the focus for the ring
    // check below.
    key(*widget, Qt::Key_Backtab);
    key(*widget, Qt::Key_Return);
    EXPECT_EQ(log, std::vector<std::string>{"record"});

    // The focused control wears a ring just outside its frame.
    const Rect button = widget->tree().find(Query::label("Записати"))->frame();
    const QImage focused = grab(*widget);
    // Two points above the middle of the top edge: outside the button's own drawing, so a
    // difference there comes from the ring.
    const QPointF ring(button.midX(), button.minY() - 2);
    EXPECT_NE(focused.pixel(ring.toPoint()), before.pixel(ring.toPoint()));
}

TEST_F(ViewWidgetTest, PressedAndHoveredLooksRepaint) {
    bool hovered = false;
    // The hover handler needs the widget, which does not exist yet when the closure is written. It
    // is filled in once show returns, so no hover may be reported before that.
    ViewWidget* shown = nullptr;
    auto widget = show([&] {
        return VStack({.spacing = 20},
                      {Button(Text("Записати"), [] {}).buttonStyle(SignalButtonStyle()).identifier("button"),
                       Rectangle()
                           .fill(hovered ? Color::rgb(0, 0, 1) : Color::rgb(0, 1, 0))
                           .frame(120, 40)
                           .identifier("row")
                           .onHover([&](bool inside) {
                               hovered = inside;
                               // The flag is a plain local that the tree knows nothing of; without
                               // this call the row would keep its old colour.
                               shown->tree().setNeedsBuild();
                           })});
    });
    shown = widget.get();
    const QPointF button = centre(*widget, Query::identifier("button"));
    const QPointF row = centre(*widget, Query::identifier("row"));
    // Samples 50 to the left of the centre. Both shapes are 120 wide, so that is 10 inside the
    // left edge and clear of the button's label.
    auto pixel = [&](QPointF at) { return grab(*widget).pixel((at + QPointF(-50, 0)).toPoint()); };
    EXPECT_EQ(pixel(button), greenPixel);

    // The picture is taken between press and release, while the button is still held down.
    mouse(*widget, QEvent::MouseButtonPress, button);
    EXPECT_EQ(pixel(button), redPixel);
    mouse(*widget, QEvent::MouseButtonRelease, button);
    EXPECT_EQ(pixel(button), greenPixel);

    mouse(*widget, QEvent::MouseMove, row);
    EXPECT_EQ(pixel(row), bluePixel);
    // A pointer that leaves the widget sends it no more moves, so the end of the hover has to come
    // from the Leave event.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget.get(), &leave);
    EXPECT_EQ(pixel(row), greenPixel);
}

TEST_F(ViewWidgetTest, TheWheelScrollsTheViewUnderThePointer) {
    auto widget = show([] {
        std::vector<View> rows;
        // Even rows are red and odd ones blue, so a pixel's colour tells which row lies there. The
        // rows add up to 800 in a widget 240 high, which leaves ample room to scroll.
        for (int i = 0; i < 20; ++i) rows.push_back(Rectangle().fill(i % 2 ? Color::rgb(0, 0, 1) : Color::rgb(1, 0, 0)).frame({.height = 40}));
        return ScrollView(VStack({.spacing = 0}, rows));
    });
    EXPECT_EQ(grab(*widget).pixel(150, 10), redPixel);
    // An angle of -120 is one notch of an ordinary wheel, turned towards the user, which moves the
    // content up.
    QWheelEvent wheel(QPointF(150, 100), widget->mapToGlobal(QPointF(150, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget.get(), &wheel);
    // The number of lines is read from Qt, since the platform may set it. With 3 lines the view
    // scrolls by 48, the point at 10 falls on 58 in the content, and 58 / 40 gives row 1, which is
    // blue.
    const double scrolled = QApplication::wheelScrollLines() * 16;
    const int row = int((10 + scrolled) / 40);
    EXPECT_EQ(grab(*widget).pixel(150, 10), row % 2 ? bluePixel : redPixel);
}

TEST_F(ViewWidgetTest, TextFieldsAreNativeEditorsInTheirFrames) {
    std::string title = "Планування";
    int submitted = 0;
    auto widget = show([&] {
        return VStack({TextField("Назва", Binding<std::string>([&] { return title; }, [&](const std::string& v) { title = v; }),
                                 {.onSubmit = [&] { ++submitted; }})
                           .frame({.width = 200}),
                       Button("Зберегти", [this] { log.push_back("save"); })});
    });
    const auto ids = widget->textFields().fields();
    ASSERT_EQ(ids.size(), 1u);
    auto* editor = dynamic_cast<QLineEdit*>(widget->textFields().editor(ids[0]));
    ASSERT_NE(editor, nullptr);
    const Rect frame = widget->tree().textFields()[0].frame;
    // The editor needs whole pixels and takes the smallest whole rectangle that holds the frame. A
    // frame from 10.5 to 30.5 would give an editor from 10 to 31, one pixel taller than the frame.
    EXPECT_EQ(editor->geometry(), QRectF(frame.minX(), frame.minY(), frame.width(), frame.height()).toAlignedRect());
    EXPECT_EQ(editor->text(), QStringLiteral("Планування"));
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Назва"));

    editor->setFocus();
    // Puts the cursor after the last letter with nothing selected, so the typed letter is appended
    // and replaces nothing.
    editor->end(false);
    // The key code is of no account here: the letter that arrives is the one in the text.
    key(*editor, Qt::Key_A, Qt::NoModifier, QStringLiteral("ї"));
    EXPECT_EQ(title, "Плануванняї");
    key(*editor, Qt::Key_Return);
    EXPECT_EQ(submitted, 1);

    // A change made by the views reaches the editor.
    title = "Ретро";
    // The editor does not watch the variable. The rebuild reads the binding again and hands the
    // new text on.
    widget->tree().setNeedsBuild();
    settle(*widget);
    EXPECT_EQ(editor->text(), QStringLiteral("Ретро"));

    // Tab leaves the editor for the next control.
    key(*editor, Qt::Key_Tab);
    key(*widget, Qt::Key_Space);
    EXPECT_EQ(log, std::vector<std::string>{"save"});
}

TEST_F(ViewWidgetTest, ContextMenusAreNativeMenus) {
    auto widget = show([this] {
        return Rectangle()
            .fill(Color::rgb(0, 1, 0))
            .frame(200, 100)
            .contextMenu({MenuItem::button("Перейменувати…", [this] { log.push_back("rename"); }),
                          MenuItem::button("Зберегти як Markdown…", [this] { log.push_back("save"); }).disabled(),
                          MenuItem::divider(),
                          MenuItem::button("Видалити зустріч…", [this] { log.push_back("delete"); }).destructive()});
    });
    // The middle of the 300 by 240 widget, inside the rectangle that carries the menu. The click
    // returns while the menu is still up, so the test can look into it.
    click(*widget, {150, 120}, Qt::RightButton);
    QMenu* menu = widget->shownMenu();
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    // The divider counts as an action of its own, which puts the delete entry at index 3.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Перейменувати…"));
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    // Triggered in the reverse of their order in the menu, so the log shows that each entry runs
    // its own action.
    actions[3]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"delete", "rename"}));
}

TEST_F(ViewWidgetTest, AlertsAreNativeDialogsThatAnswerOnce) {
    // True from the start, so the first build already puts the alert up and no event is needed to
    // open it.
    bool presented = true;
    std::string newTitle = "Стендап";
    auto widget = show([&] {
        Alert rename{"Перейменувати зустріч", std::nullopt,
                     {{"Зберегти", AlertButton::Role::normal, [this] { log.push_back("save"); }},
                      {"Скасувати", AlertButton::Role::cancel, [this] { log.push_back("cancel"); }}},
                     AlertTextField{"Назва", Binding<std::string>([&] { return newTitle; }, [&](const std::string& v) { newTitle = v; })}};
        return Rectangle().frame(100, 100).alert(
            Binding<bool>([&] { return presented; }, [&](const bool& v) { presented = v; }), rename);
    });
    NativeAlert* alert = widget->shownAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->buttons().size(), 2u);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("Зберегти"));
    ASSERT_NE(alert->textField(), nullptr);
    EXPECT_EQ(alert->textField()->text(), QStringLiteral("Стендап"));
    alert->textField()->setText(QStringLiteral("Ретро команди"));
    // The button runs its action, and the typed title goes through the binding. Once settled,
    // presented is false and the alert is gone, so the pointer to it must not be used after that.
    alert->buttons()[0]->click();
    settle(*widget);
    EXPECT_EQ(log, std::vector<std::string>{"save"});
    EXPECT_EQ(newTitle, "Ретро команди");
    EXPECT_FALSE(presented);
    EXPECT_EQ(widget->shownAlert(), nullptr);
}

TEST_F(ViewWidgetTest, AnAlertTheViewsTakeBackClosesWithoutAnAnswer) {
    bool presented = true;
    ViewWidget* shown = nullptr;
    auto widget = show([&] {
        Alert alert{"Видалити зустріч?", std::string("Її записи й текст зникнуть."),
                    {{"Видалити", AlertButton::Role::destructive, [this] { log.push_back("delete"); }},
                     {"Скасувати", AlertButton::Role::cancel, {}}}};
        return Rectangle().frame(100, 100).alert(
            Binding<bool>([&] { return presented; }, [&](const bool& v) { presented = v; }), alert);
    });
    shown = widget.get();
    ASSERT_NE(widget->shownAlert(), nullptr);
    // Good only until the alert is taken back below.
    QDialog& dialog = widget->shownAlert()->dialog();
    EXPECT_TRUE(dialog.isVisible());
    // The program withdraws the alert here, not the user. The widget learns of it when the rebuild
    // reads the binding, and must close the dialog without running the delete action.
    presented = false;
    shown->tree().setNeedsBuild();
    settle(*widget);
    EXPECT_EQ(widget->shownAlert(), nullptr);
    EXPECT_TRUE(log.empty());
}

// A view type of its own, because the save panel is reached through the environment, which body
// gets from its context. The log it points to has to outlive the view.
struct SaveButton {
    std::vector<std::string>* log;
    View body(ViewContext& context) const {
        auto run = context.environment().runSavePanel;
        auto out = log;
        // The action holds copies of the panel function and of the log pointer, so it depends on
        // neither this view nor the context once body has returned.
        return Button("Зберегти як Markdown…", [run, out] {
            const auto path = run(SavePanelRequest{"Ретро команди.md", {"md"}});
            out->push_back(path.value_or("cancelled"));
        });
    }
};

TEST_F(ViewWidgetTest, TheSaveDialogSuggestsTheNameAndGivesThePath) {
    tovira::testing::TempDir folder;
    auto widget = show([this] { return View(SaveButton{&log}); });
    QString suggested;
    // The click further down does not return until the dialog closes. A zero timer queued before
    // it fires inside the dialog's own event loop, when the dialog is the active modal widget;
    // without it the test would hang.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        suggested = dialog->selectedFiles().value(0);
        dialog->setDirectory(QString::fromStdString(folder.path().string()));
        dialog->selectFile(QStringLiteral("Нотатки"));
        // QFileDialog makes accept protected while QDialog has it public. The call through the
        // base is virtual and still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    click(*widget, centre(*widget, Query::label("Зберегти як Markdown…")));
    // The dialog reports a full path whose folder depends on the machine, so the end alone is
    // compared.
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("Ретро команди.md"))) << suggested.toStdString();
    ASSERT_EQ(log.size(), 1u);
    // The name was chosen without a suffix; the md of the request is added to it.
    EXPECT_EQ(log[0], (folder.path() / "Нотатки.md").string());
}

// The desktop's documents folder as its user-dirs file names it, and Qt's
// own labels in Ukrainian, as the application installs them.
TEST_F(ViewWidgetTest, TheSaveDialogOpensInTheDocumentsFolderInUkrainian) {
    tovira::testing::TempDir home;
    const std::filesystem::path documents = home.path() / "Документи";
    std::filesystem::create_directories(documents);
    std::filesystem::create_directories(home.path() / "config");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // dialog looks for it.
    std::ofstream(home.path() / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
    // The variable and the texts are in place before the click creates the dialog, and both are
    // named objects so that they last to the end of the test.
    const tovira::testing::EnvironmentVariable configuration("XDG_CONFIG_HOME", (home.path() / "config").string());
    const QtTexts texts(application(), "uk_UA");
    ASSERT_TRUE(texts.found()) << "no Ukrainian catalogue of Qt's texts";

    auto widget = show([this] { return View(SaveButton{&log}); });
    QString directory, folderType;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        directory = dialog->directory().absolutePath();
        folderType = dialog->iconProvider()->type(QFileInfo(QString::fromStdString(home.path().string())));
        // Qt marks the access key with an ampersand inside the label, so it is taken out before
        // the comparison.
        for (const auto* button : dialog->findChildren<QPushButton*>()) buttons.append(button->text().remove(QLatin1Char('&')));
        // Rejecting gives no path, which the button logs as "cancelled".
        static_cast<QDialog*>(dialog)->reject();
    });
    click(*widget, centre(*widget, Query::label("Зберегти як Markdown…")));
    EXPECT_EQ(directory.toStdString(), documents.string());
    EXPECT_TRUE(buttons.contains(QStringLiteral("Зберегти"))) << buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Скасувати"))) << buttons.join(QLatin1Char('|')).toStdString();
    // The type the file list gives a folder, which Qt's catalogue lacks.
    EXPECT_EQ(folderType.toStdString(), "Тека");
    EXPECT_EQ(log, std::vector<std::string>{"cancelled"});
}

TEST_F(ViewWidgetTest, DraggingTheBackgroundMovesTheWindowPastASmallThreshold) {
    auto widget = show([] { return Rectangle().fill(Color::rgb(0, 1, 0)).frame(100, 100); });
    // In this mode the mouse events themselves move the widget, so the result can be read from
    // pos().
    widget->setBackgroundDrag(ViewWidget::BackgroundDrag::manual);
    widget->move(100, 100);
    int ended = 0;
    Connection connection = widget->dragEnded.connect([&] { ++ended; });
    const QPoint start = widget->pos();
    auto drag = [&](QPointF by) {
        const QPointF from(20, 20);
        // Worked out once, before the press. As the widget moves, its own coordinates shift under
        // the pointer, and the screen position is what still tells how far the drag has gone.
        const QPointF global = widget->mapToGlobal(from);
        mouse(*widget, QEvent::MouseButtonPress, from, Qt::LeftButton, global);
        mouse(*widget, QEvent::MouseMove, from + by, Qt::LeftButton, global + by);
        mouse(*widget, QEvent::MouseButtonRelease, from + by, Qt::LeftButton, global + by);
    };
    // A shift this small counts as an unsteady click: nothing moves and no end of a drag is
    // reported.
    drag({2, 1});
    EXPECT_EQ(widget->pos(), start);
    EXPECT_EQ(ended, 0);
    drag({30, 12});
    // The widget moves by the whole distance; the part spent on passing the threshold is not taken
    // off.
    EXPECT_EQ(widget->pos(), start + QPoint(30, 12));
    EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace tovira::qt::testing
