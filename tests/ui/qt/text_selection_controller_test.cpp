/*
 * Drives a shown ViewWidget with made-up mouse events, shortcuts and context menu actions, then
 * checks the selected text and the clipboard. The widget tests go in one order: show() lays the
 * view out, at() finds a point in it, mouse() presses there, and only then is the result read.
 * Event times are written by hand, so whether presses count as one series doesn't depend on how
 * fast the test runs. The last two tests need no widget and use the host's measurer directly, for
 * character extents and for a selection over laid-out text.
 */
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
#include "ui/kit/text_selection.h"
#include "ui/qt/view_widget.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

class TextSelectionControllerTest : public QtTest {
protected:
    // The widget keeps the root function, so whatever a test's lambda captures by reference must
    // outlive the widget; the tests declare their strings before it.
    std::unique_ptr<ViewWidget> show(std::function<View()> root) {
        auto widget = std::make_unique<ViewWidget>(host, std::move(root), EnvironmentValues{});
        widget->resize(360, 200);
        widget->show();
        widget->setFocus();
        // Pending show and resize events are handled first, then the tree is brought up to date,
        // so that at() reads frames laid out for the 360 by 200 size.
        QCoreApplication::processEvents();
        widget->updateNow();
        return widget;
    }
    // The pointer as the window system reports it, at `time` milliseconds.
    static void mouse(QWidget& widget, QEvent::Type type, QPointF at, quint64 time,
                      Qt::MouseButton button = Qt::LeftButton) {
        // A move names no button of its own but still reports the held one, which sets a drag
        // apart from hovering; a release reports none held.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        // A QMouseEvent built by hand has timestamp 0, which would make all presses look
        // simultaneous.
        event.setTimestamp(time);
        QApplication::sendEvent(&widget, &event);
    }
    // Fraction 0 is the left edge of the text's frame and 1 the right edge, at mid height: a frame
    // 100 wide starting at 20 gives 70 for 0.5. The text must be in the tree, as the found element
    // is used at once.
    static QPointF at(ViewWidget& widget, const std::string& text, double fraction) {
        const Rect f = widget.tree().find(Query::text(text))->frame();
        return {f.minX() + f.width() * fraction, f.midY()};
    }
    // The widget's shortcut for `keys`, as the shortcut map fires it for the
    // key press (of any keyboard layout) that the window system reports.
    static void shortcut(QWidget& widget, QKeySequence::StandardKey keys) {
        // Emits the signal directly, so the test doesn't depend on the window being active. Only
        // the first shortcut with the matching key fires.
        for (QShortcut* shortcut : widget.findChildren<QShortcut*>()) {
            if (shortcut->key() != QKeySequence(keys)) continue;
            Q_EMIT shortcut->activated();
            return;
        }
        ADD_FAILURE() << "no such shortcut";
    }
    // Filled by the view's own menu item, to show that its action ran.
    std::vector<std::string> log;
};

TEST_F(TextSelectionControllerTest, ADragAndCtrlCPutTheTextOnTheClipboard) {
    const std::string line = "Реліз переносимо на березень";
    auto widget = show([&] { return Text(line).font(Font::system(14)).textSelection(true); });
    // The clipboard is shared by the whole process, so text left by an earlier test could
    // otherwise pass for a copy.
    QGuiApplication::clipboard()->clear();
    mouse(*widget, QEvent::MouseButtonPress, at(*widget, line, 0), 1000);
    mouse(*widget, QEvent::MouseMove, at(*widget, line, 0.5), 1010);
    mouse(*widget, QEvent::MouseMove, at(*widget, line, 1), 1020);
    mouse(*widget, QEvent::MouseButtonRelease, at(*widget, line, 1), 1030);
    shortcut(*widget, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), line);
    // A click leaves a caret in the text; Ctrl+A selects all of it.
    mouse(*widget, QEvent::MouseButtonPress, at(*widget, line, 0.5), 3000);
    // This click comes almost two seconds after the drag's release, so it starts a new series. A
    // caret alone reads as no selection, not as an empty string.
    mouse(*widget, QEvent::MouseButtonRelease, at(*widget, line, 0.5), 3010);
    EXPECT_EQ(widget->tree().selectedText(), std::nullopt);
    shortcut(*widget, QKeySequence::SelectAll);
    EXPECT_EQ(widget->tree().selectedText(), line);
}

TEST_F(TextSelectionControllerTest, PressesInQuickSuccessionTakeAWordThenTheParagraph) {
    const std::string text = "Перший рядок тексту";
    auto widget = show([&] { return Text(text).font(Font::system(14)).textSelection(true); });
    // The words have 6, 5 and 6 letters, so the middle of the line falls inside the second one.
    const QPointF word = at(*widget, text, 0.5);
    // Asked of the platform instead of assumed. With an interval of 400 the last press comes at
    // 5550, which is 510 after the press before it.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    mouse(*widget, QEvent::MouseButtonPress, word, 5000);
    mouse(*widget, QEvent::MouseButtonRelease, word, 5010);
    mouse(*widget, QEvent::MouseButtonDblClick, word, 5020);
    mouse(*widget, QEvent::MouseButtonRelease, word, 5030);
    EXPECT_EQ(widget->tree().selectedText(), "рядок");
    // Qt reports the second press as a double click but the third as a plain press again, so the
    // third has to be recognised by its time and place.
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
    // Separators are written as a dash, so the comparison below also fixes where the selection's
    // items end and the view's own begin.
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
    // Index 3, because the separator takes index 2.
    widget->shownMenu()->actions()[3]->trigger();
    EXPECT_EQ(log, std::vector<std::string>{"delete"});
}

TEST_F(TextSelectionControllerTest, ThePlainExtentsOfALineAddUpToItsWidth) {
    // The numbers are byte offsets of character boundaries in UTF-8: Cyrillic letters take two
    // bytes, the comma and the space one each. Eight boundaries enclose seven characters.
    const std::vector<TextMeasurer::Extent> extents =
        host.measurer.characterExtents("Так, ні", Font::system(14), false, {0, 2, 4, 6, 7, 8, 10, 12});
    ASSERT_EQ(extents.size(), 7u);
    for (std::size_t i = 0; i < extents.size(); ++i) {
        EXPECT_FALSE(extents[i].rightToLeft) << i;
        EXPECT_LT(extents[i].left, extents[i].right) << i;
        // Each character must begin where the one before it ended, so the extents leave no gap and
        // don't overlap.
        if (i > 0) EXPECT_NEAR(extents[i].left, extents[i - 1].right, 0.01) << i;
    }
    EXPECT_NEAR(extents.back().right, host.measurer.width("Так, ні", Font::system(14), false), 0.5);
}

// A Hebrew word inside a Ukrainian line, laid out and set by the host: a
// letter is hit and highlighted where the painter draws it (the first
// letter at the word's right end), and what is copied is in reading order.
TEST_F(TextSelectionControllerTest, ARightToLeftWordIsHitAndHighlightedWhereItIsDrawn) {
    const std::string alef = "\u05D0", bet = "\u05D1", gimel = "\u05D2";
    const std::string hebrew = alef + bet + gimel;
    const std::string text = "так " + hebrew + " ні";
    TextStyle style;
    style.font = Font::system(14);
    auto layout = std::make_shared<const TextLayout>(layoutText({TextRun{text}}, style, std::nullopt, std::nullopt, host.measurer));
    // The positions below are taken from the first line alone, so the text must not wrap.
    ASSERT_EQ(layout->lines.size(), 1u);
    const SelectableText laid(layout, style, layout->size.width, host.measurer);
    // Where the word stands, from the widths of what comes before it.
    const auto width = [&](const std::string& s) { return host.measurer.width(s, style.font, false); };
    // The line runs left to right, so the Hebrew word as a whole fills the span between these two
    // prefix widths, though its letters run the other way inside it.
    const double left = width("так "), right = width("так " + hebrew);
    const std::size_t start = std::string("так ").size();
    // Offsets are bytes in reading order: "так " takes 7, and each Hebrew letter adds 2, giving 7,
    // 9, 11 and 13.
    const std::size_t afterAlef = start + alef.size(), afterBet = afterAlef + bet.size(), end = afterBet + gimel.size();
    const double y = layout->lines[0].top + layout->lines[0].height / 2;

    const std::vector<Rect> first = laid.rects({start, afterAlef});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0].maxX(), right, 1) << "alef is drawn at the word's right end";
    EXPECT_NEAR(first[0].minX(), right - width(alef), 1);
    const std::vector<Rect> last = laid.rects({afterBet, end});
    ASSERT_EQ(last.size(), 1u);
    EXPECT_NEAR(last[0].minX(), left, 1) << "gimel at its left end";
    // Half a letter in from the right end is alef, at byte 7; half a letter in from the left end
    // is gimel, at byte 11.
    EXPECT_EQ(laid.hit({right - width(alef) / 2, y}).character, start);
    EXPECT_EQ(laid.hit({left + width(gimel) / 2, y}).character, afterBet);
    // The Ukrainian word and the Hebrew one after it stand side by side: one rect.
    EXPECT_EQ(laid.rects({0, end}).size(), 1u);

    // The run's frame starts at the origin, so points measured in the layout serve for the
    // selection unchanged.
    const std::vector<RunText> run{{1, {{0, 0}, layout->size}, laid}};
    TextSelection selection;
    selection.press(1, run, {left + width(gimel) / 2, y}, 2, false);
    EXPECT_EQ(selection.text(run), hebrew) << "a double click on a letter takes the word";
    // The press was on gimel, the word's last letter, yet the drag to the line's end must keep the
    // whole word from alef onwards.
    selection.drag(run, {layout->size.width, y});
    EXPECT_EQ(selection.text(run), hebrew + " ні");
}

}  // namespace
}  // namespace tovira::qt::testing
