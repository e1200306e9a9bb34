#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QShortcut>

#include <string>
#include <vector>

#include "qt_fixture.h"
#include "ui/qt/view_widget.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

class TextSelectionControllerTest : public QtTest {
protected:
    std::unique_ptr<ViewWidget> show(std::function<View()> root) {
        auto widget = std::make_unique<ViewWidget>(host, std::move(root), EnvironmentValues{});
        widget->resize(360, 200);
        widget->show();
        widget->setFocus();
        QCoreApplication::processEvents();
        widget->updateNow();
        return widget;
    }
    // The pointer as the window system reports it, at `time` milliseconds.
    static void mouse(QWidget& widget, QEvent::Type type, QPointF at, quint64 time,
                      Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(&widget, &event);
    }
    static QPointF at(ViewWidget& widget, const std::string& text, double fraction) {
        const Rect f = widget.tree().find(Query::text(text))->frame();
        return {f.minX() + f.width() * fraction, f.midY()};
    }
    // The widget's shortcut for `keys`, as the shortcut map fires it for the
    // key press (of any keyboard layout) that the window system reports.
    static void shortcut(QWidget& widget, QKeySequence::StandardKey keys) {
        for (QShortcut* shortcut : widget.findChildren<QShortcut*>()) {
            if (shortcut->key() != QKeySequence(keys)) continue;
            Q_EMIT shortcut->activated();
            return;
        }
        ADD_FAILURE() << "no such shortcut";
    }
    std::vector<std::string> log;
};

TEST_F(TextSelectionControllerTest, ADragAndCtrlCPutTheTextOnTheClipboard) {
    const std::string line = "Реліз переносимо на березень";
    auto widget = show([&] { return Text(line).font(Font::system(14)).textSelection(true); });
    QGuiApplication::clipboard()->clear();
    mouse(*widget, QEvent::MouseButtonPress, at(*widget, line, 0), 1000);
    mouse(*widget, QEvent::MouseMove, at(*widget, line, 0.5), 1010);
    mouse(*widget, QEvent::MouseMove, at(*widget, line, 1), 1020);
    mouse(*widget, QEvent::MouseButtonRelease, at(*widget, line, 1), 1030);
    shortcut(*widget, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), line);
    // A click leaves a caret in the text; Ctrl+A selects all of it.
    mouse(*widget, QEvent::MouseButtonPress, at(*widget, line, 0.5), 3000);
    mouse(*widget, QEvent::MouseButtonRelease, at(*widget, line, 0.5), 3010);
    EXPECT_EQ(widget->tree().selectedText(), std::nullopt);
    shortcut(*widget, QKeySequence::SelectAll);
    EXPECT_EQ(widget->tree().selectedText(), line);
}

TEST_F(TextSelectionControllerTest, PressesInQuickSuccessionTakeAWordThenTheParagraph) {
    const std::string text = "Перший рядок тексту";
    auto widget = show([&] { return Text(text).font(Font::system(14)).textSelection(true); });
    const QPointF word = at(*widget, text, 0.5);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    mouse(*widget, QEvent::MouseButtonPress, word, 5000);
    mouse(*widget, QEvent::MouseButtonRelease, word, 5010);
    mouse(*widget, QEvent::MouseButtonDblClick, word, 5020);
    mouse(*widget, QEvent::MouseButtonRelease, word, 5030);
    EXPECT_EQ(widget->tree().selectedText(), "рядок");
    mouse(*widget, QEvent::MouseButtonPress, word, 5040);
    mouse(*widget, QEvent::MouseButtonRelease, word, 5050);
    EXPECT_EQ(widget->tree().selectedText(), text);
    // Too slow for a double click: a new click, which leaves a caret.
    mouse(*widget, QEvent::MouseButtonPress, word, 5050 + quint64(interval) + 100);
    mouse(*widget, QEvent::MouseButtonRelease, word, 5050 + quint64(interval) + 110);
    EXPECT_EQ(widget->tree().selectedText(), std::nullopt);
}

TEST_F(TextSelectionControllerTest, TheContextMenuCopiesSelectsAllAndKeepsTheViewsOwnItems) {
    const std::string text = "Текст диктовки";
    auto widget = show([&] {
        return Text(text)
            .font(Font::system(14))
            .textSelection(true)
            .padding(20)
            .contextMenu({MenuItem::button("Видалити з журналу", [this] { log.push_back("delete"); })});
    });
    const QPointF point = at(*widget, text, 0.5);
    mouse(*widget, QEvent::MouseButtonPress, point, 9000, Qt::RightButton);
    QMenu* menu = widget->shownMenu();
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    for (QAction* action : menu->actions()) titles.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Копіювати", "Виділити все", "—", "Видалити з журналу"}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled()) << "nothing is selected yet";

    menu->actions()[1]->trigger();
    EXPECT_EQ(widget->tree().selectedText(), text);
    menu->close();
    QGuiApplication::clipboard()->clear();
    mouse(*widget, QEvent::MouseButtonPress, point, 9100, Qt::RightButton);
    ASSERT_TRUE(widget->shownMenu());
    EXPECT_EQ(widget->tree().selectedText(), text) << "the right click keeps the selection";
    widget->shownMenu()->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
    widget->shownMenu()->actions()[3]->trigger();
    EXPECT_EQ(log, std::vector<std::string>{"delete"});
}

TEST_F(TextSelectionControllerTest, CaretsOfARightToLeftStretchRunLeftwards) {
    // "ab " then three Hebrew letters, which are set from right to left.
    const std::string text = "ab \u05D0\u05D1\u05D2";
    const std::vector<std::size_t> offsets{0, 1, 2, 3, 5, 7};
    const std::vector<double> xs = host.measurer.caretPositions(text, Font::system(14), false, offsets);
    ASSERT_EQ(xs.size(), offsets.size());
    EXPECT_LT(xs[0], xs[1]);
    EXPECT_LT(xs[1], xs[2]);
    EXPECT_GT(xs[4], xs[5]) << "after the second letter stands left of after the first";
    const std::vector<double> plain = host.measurer.caretPositions("abc", Font::system(14), false, {0, 3});
    EXPECT_NEAR(plain[1], host.measurer.width("abc", Font::system(14), false), 0.5);
}

}  // namespace
}  // namespace tovira::qt::testing
