/*
 * Builds small view trees in a ViewWidget and reads them back through Qt's QAccessible interfaces,
 * as a screen reader would. Each test takes the widget's own interface as the root and goes down
 * from it by name or index to roles, values, geometry and actions. The closure that makes the
 * views runs again on a rebuild, so a test that changes the state behind it marks the tree with
 * setNeedsBuild and settles before it reads again. A press asked for through an interface runs
 * later, from the event loop.
 */
#include <QAccessible>
#include <QLineEdit>

#include <string>
#include <vector>

#include "qt_fixture.h"
#include "ui/qt/view_widget.h"

namespace tovira::qt::testing {
namespace {

using namespace kit;

class ViewAccessibleTest : public QtTest {
protected:
    // The caller owns the widget and has to keep it alive while it uses interfaces obtained from
    // it. Whatever the root closure captures by reference must outlive the widget too.
    std::unique_ptr<ViewWidget> show(std::function<View()> root, QSize size = {300, 240}) {
        auto widget = std::make_unique<ViewWidget>(host, std::move(root), EnvironmentValues{});
        widget->resize(size);
        widget->show();
        settle(*widget);
        return widget;
    }
    // Events go first, since handling them may change what the views show; updateNow then brings
    // the tree up to date without waiting for its turn.
    static void settle(ViewWidget& widget) {
        QCoreApplication::processEvents();
        widget.updateNow();
    }
    // Looks at direct children and gives the first match, so names must differ among siblings. The
    // result is null when nothing matches.
    static QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name) {
        for (int i = 0; i < parent->childCount(); ++i) {
            if (QAccessibleInterface* child = parent->child(i); child && child->text(QAccessible::Name) == name) {
                return child;
            }
        }
        return nullptr;
    }
};

TEST_F(ViewAccessibleTest, TheWidgetsViewsAreObjectsUnderItThatActAsAClickWould) {
    int recorded = 0;
    std::string search;
    // The stack's four children become four objects. The third is a row whose own text and bar are
    // ignored: it stands as one element with the label and value given to it.
    auto widget = show([&] {
        return VStack({
            Text("Сьогодні").accessibilityAddTraits(AccessibilityTraits::header),
            Button("Записати", [&] { ++recorded; }).help("Почати запис"),
            HStack({Text("Я"), Rectangle().frame(40, 6)})
                .accessibilityElement(AccessibilityChildren::ignore)
                .accessibilityLabel("Я")
                .accessibilityValue("42%"),
            TextField("Пошук", Binding<std::string>::constant(search)),
        });
    });
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(widget.get());
    ASSERT_TRUE(root);

    QAccessibleInterface* heading = childNamed(root, "Сьогодні");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->parent(), root);

    QAccessibleInterface* record = childNamed(root, "Записати");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->role(), QAccessible::Button);
    EXPECT_EQ(record->text(QAccessible::Description), "Почати запис");
    EXPECT_EQ(root->indexOfChild(record), 1);
    const QRect onScreen = record->rect();
    // Both rect and childAt speak in screen coordinates, so the centre of the button's rectangle
    // must lead back to the same object.
    EXPECT_EQ(root->childAt(onScreen.center().x(), onScreen.center().y()), record);
    const NodeRef button = *widget->tree().find(Query::label("Записати"));
    EXPECT_EQ(onScreen.topLeft(), widget->mapToGlobal(QPoint(int(button.frame().minX()), int(button.frame().minY()))));

    ASSERT_TRUE(record->actionInterface());
    EXPECT_TRUE(record->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    record->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(recorded, 0) << "the press waits for the request to be answered";
    QCoreApplication::processEvents();
    EXPECT_EQ(recorded, 1);

    QAccessibleInterface* level = childNamed(root, "Я");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->role(), QAccessible::StaticText);
    EXPECT_EQ(level->childCount(), 0);
    ASSERT_TRUE(level->valueInterface());
    // The value was given as the text "42%"; it is read as the number 42 on a scale that ends at
    // 100.
    EXPECT_EQ(level->valueInterface()->currentValue().toDouble(), 42);
    EXPECT_EQ(level->valueInterface()->maximumValue().toDouble(), 100);

    // The text field's native editor stands for it.
    const auto* editor = widget->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    bool editorFound = false;
    for (int i = 0; i < root->childCount(); ++i) editorFound = editorFound || root->child(i)->object() == editor;
    EXPECT_TRUE(editorFound);
    // Heading, button, level and editor make four, so the field is not listed a second time beside
    // its editor.
    EXPECT_EQ(root->childCount(), 4);
}

// What is announced, and that nothing is without a screen reader, is seen
// over AT-SPI by the program's end-to-end test: Qt's offscreen platform has
// no accessibility to announce to.
TEST_F(ViewAccessibleTest, TheObjectsFollowTheFocusAndTheValues) {
    // Shared with the closure, so writing through the pointer changes what the next build reads.
    auto level = std::make_shared<int>(10);
    auto widget = show([level] {
        return VStack({
            Button("Перша", [] {}),
            Button("Друга", [] {}),
            Text("рівень").accessibilityLabel("Я").accessibilityValue(std::to_string(*level) + "%"),
        });
    });
    widget->setFocus();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(widget.get());
    QAccessibleInterface* meter = childNamed(root, "Я");
    ASSERT_TRUE(meter);

    // With no view focused yet, a step forward lands on the first button.
    widget->tree().moveFocus(true);
    settle(*widget);
    EXPECT_EQ(root->focusChild(), childNamed(root, "Перша"));
    EXPECT_TRUE(childNamed(root, "Перша")->state().focused);
    EXPECT_FALSE(childNamed(root, "Друга")->state().focused);

    *level = 55;
    widget->tree().setNeedsBuild();
    settle(*widget);
    // The pointer was taken before the rebuild. A client may hold such an object for long, so it
    // has to stay valid and report the new value.
    EXPECT_EQ(childNamed(root, "Я"), meter) << "the same object for the same view";
    EXPECT_EQ(meter->valueInterface()->currentValue().toDouble(), 55);
}

TEST_F(ViewAccessibleTest, AListTellsItsRowCountAndItsRowsTheirPlace) {
    auto widget = show([] {
        return ScrollView(LazyVStack({.spacing = 0}, 1000, [](std::size_t i) { return Key(static_cast<int>(i)); },
                                     [](std::size_t i) {
                                         return Button("Зустріч " + std::to_string(i), [] {})
                                             .buttonStyle(PlainButtonStyle())
                                             .frame({.height = 30});
                                     }))
            .frame(200, 100);
    });
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(widget.get());
    ASSERT_EQ(root->childCount(), 1);
    QAccessibleInterface* list = root->child(0);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_TRUE(list->tableInterface());
    EXPECT_EQ(list->tableInterface()->rowCount(), 1000);
    // Rows of 30 in a viewport of 100 show four at the top, the last one cut off. The bounds leave
    // room for a few built ahead, far from all 1000.
    const int built = list->childCount();
    EXPECT_GT(built, 2);
    EXPECT_LT(built, 10);

    QAccessibleInterface* last = list->child(built - 1);
    EXPECT_EQ(last->role(), QAccessible::ListItem);
    ASSERT_TRUE(last->tableCellInterface());
    // The list is still at its start, so a child's index and its row are the same number.
    EXPECT_EQ(last->tableCellInterface()->rowIndex(), built - 1);
    EXPECT_EQ(list->tableInterface()->cellAt(built - 1, 0), last);
    EXPECT_EQ(list->tableInterface()->cellAt(500, 0), nullptr) << "a row not built is not there";

    // Moving the reader to the row brings it into view, and the rows after it.
    last->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    settle(*widget);
    const QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    EXPECT_TRUE(shown.contains(last->rect()));
    // Scrolling has built rows past the former last one, so the last child now has a higher row
    // index than before.
    EXPECT_GT(list->child(list->childCount() - 1)->tableCellInterface()->rowIndex(), built - 1);
}

}  // namespace
}  // namespace tovira::qt::testing
