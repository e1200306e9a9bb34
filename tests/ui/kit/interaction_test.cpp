/*
 * Drives a view tree the way a user or host would and checks which actions run: presses and
 * clicks, hover, drags, keys, menus, alerts, tooltips and text entry. Most closures append a word
 * to log, so one comparison covers which actions ran, how often and in what order. Views read
 * captured locals through bindings or directly, and a test that changes such a local calls
 * setNeedsBuild() so that the tree builds from the new value. Pointer positions come from a
 * laid-out frame or from the 400 by 300 window, whose content is centred on (200, 150).
 */
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

// A style that fades the label while pressed.
struct PressFadeStyle final : ButtonStyle {
    // Makes the press visible to a test, which can read the label's opacity back from the tree.
    View makeBody(const ButtonConfiguration& c) const override { return c.label.opacity(c.isPressed ? 0.85 : 1); }
};

class InteractionTest : public KitTest {
protected:
    std::vector<std::string> log;
    // The closure keeps its own copy of the word, so it can run long after the argument is gone;
    // log is reached through the fixture, which must outlive the call.
    std::function<void()> record(std::string what) {
        return [this, what] { log.push_back(what); };
    }
};

TEST_F(InteractionTest, FindAViewAndPressItsButton) {
    show([&] {
        return VStack({Button(Text("Записати"), record("record")).identifier("record"),
                       Button(Image("gearshape"), record("settings")).accessibilityLabel("Налаштування")});
    });
    // The first two queries end at the same button, one through the text inside its label and one
    // through its identifier, so "record" is logged twice. The image button has no text and is
    // found by its accessibility label.
    ASSERT_TRUE(find(Query::text("Записати")).press());
    ASSERT_TRUE(find(Query::identifier("record")).press());
    ASSERT_TRUE(find(Query::label("Налаштування")).press());
    EXPECT_EQ(log, (std::vector<std::string>{"record", "record", "settings"}));
}

TEST_F(InteractionTest, ClicksFollowTheHitTestingShape) {
    // The big record button: rings beyond its 132-point frame, a circle as its shape.
    show([&] {
        return Button(ZStack({Circle().frame(184, 184), Circle().frame(132, 132)})
                          .frame(132, 132)
                          .contentShape(Shape::circle()),
                      record("press"))
            .buttonStyle(PlainButtonStyle())
            .identifier("button");
    });
    // Written with this-> because the local being declared already hides the fixture's method of
    // the same name.
    const Rect frame = this->frame("button");
    const Point centre{frame.midX(), frame.midY()};
    // The shape's radius is 132 / 2 = 66. A point 60 to the right is inside it; one 3 in from the
    // corner is 63 away on both axes, about 89 in all, and misses although it is within the frame.
    // A point 80 to the right is on the drawn 184-point circle, radius 92, but outside the shape.
    const struct {
        const char* where;
        Point point;
        bool hits;
    } cases[] = {{"centre", centre, true},
                 {"inside the circle", {centre.x + 60, centre.y}, true},
                 {"corner of the frame", {frame.minX() + 3, frame.minY() + 3}, false},
                 {"outer ring", {centre.x + 80, centre.y}, false}};
    for (const auto& c : cases) {
        // Cleared for each point, so an earlier hit can't pass for this one.
        log.clear();
        tree->click(c.point);
        EXPECT_EQ(!log.empty(), c.hits) << c.where;
    }
}

TEST_F(InteractionTest, AViewDrawnBesideAnotherDoesNotTakeItsClicks) {
    // The detail's texts lie in front of the sidebar in drawing order, but
    // not over it.
    show([&] {
        return NavigationSplitView({.min = 100, .ideal = 150, .max = 200},
                                   Button(Text("Сьогодні"), record("today")).identifier("row"),
                                   HStack({Text("Деталі"), Text("ще")}));
    }, {500, 300});
    const Rect row = frame("row");
    tree->click({row.midX(), row.midY()});
    EXPECT_EQ(log, std::vector<std::string>{"today"});
}

TEST_F(InteractionTest, DisabledControlsTakeNoAction) {
    show([&] {
        return VStack({Button("Записати", record("record")).disabled(true).identifier("record"),
                       Toggle("Звуки", Binding<bool>([] { return false; }, [this](const bool&) { log.push_back("toggle"); }))
                           .disabled(true)});
    });
    auto button = find(Query::identifier("record"));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_FALSE(button.press());
    const Rect frame = button.frame();
    tree->click({frame.midX(), frame.midY()});
    EXPECT_FALSE(find(Query::text("Звуки")).press());
    EXPECT_TRUE(log.empty());
    // A disabled button takes no action but is still what the hit test finds at its place, so the
    // host can tell it from empty space.
    const auto hit = tree->hitTest({frame.midX(), frame.midY()});
    ASSERT_TRUE(hit);
    EXPECT_FALSE(hit->isEnabled());
}

TEST_F(InteractionTest, WhatLiesInFrontTakesTheClick) {
    show([&] {
        return ZStack({Button(Rectangle().frame(200, 100), record("back")).buttonStyle(PlainButtonStyle()),
                       Button(Rectangle().frame(40, 40), record("front")).buttonStyle(PlainButtonStyle()),
                       Rectangle().frame(20, 20).offset(60, 0),
                       Rectangle().frame(20, 20).offset(-60, 0).allowsHitTesting(false)});
    });
    // The stack is centred on (200, 150): the back button spans x 100 to 300, the front one 180 to
    // 220. The third click, at x 260, lands on the plain rectangle spanning 250 to 270, which
    // swallows it, so nothing is logged. The fourth, at x 140, passes through the rectangle that
    // allows no hit testing and reaches the back button. Four clicks thus leave three entries.
    tree->click({200, 150});
    tree->click({200 + 80, 150});
    tree->click({200 + 60, 150});
    tree->click({200 - 60, 150});
    EXPECT_EQ(log, (std::vector<std::string>{"front", "back", "back"}));
}

TEST_F(InteractionTest, PressedStateReachesTheStyle) {
    show([&] { return Button(Text("Пауза"), record("toggle")).buttonStyle(PressFadeStyle()).identifier("b"); });
    const Rect frame = this->frame("b");
    tree->pointerDown({frame.midX(), frame.midY()});
    // The pressed look comes from the style's body, so the tree is updated after each pointer
    // event before the opacity is read again.
    tree->update();
    EXPECT_DOUBLE_EQ(find(Query::text("Пауза")).opacity(), 0.85);
    // The pointer leaves the frame with the button still held: the fade ends at once, and the
    // release out there must not count as a press.
    tree->pointerMove({frame.maxX() + 20, frame.midY()});
    tree->update();
    EXPECT_DOUBLE_EQ(find(Query::text("Пауза")).opacity(), 1);
    tree->pointerUp({frame.maxX() + 20, frame.midY()});
    EXPECT_TRUE(log.empty()) << "released outside";
    tree->click({frame.midX(), frame.midY()});
    EXPECT_EQ(log, std::vector<std::string>{"toggle"});
}

TEST_F(InteractionTest, KeyboardShortcutActsAsAClick) {
    bool starting = false;
    show([&] {
        return Button("Записати", record("record"))
            .keyboardShortcut(KeyboardShortcut::character("r"))
            .disabled(starting);
    });
    EXPECT_TRUE(tree->keyPress({KeyCode::character, "r", Modifiers::command}));
    // The same letter without the command modifier is no match and is left unhandled.
    EXPECT_FALSE(tree->keyPress({KeyCode::character, "r", Modifiers::none}));
    starting = true;
    tree->setNeedsBuild();
    // There is no update() in between: the key must already meet the button as the requested build
    // makes it, disabled.
    EXPECT_FALSE(tree->keyPress({KeyCode::character, "r", Modifiers::command}));
    EXPECT_EQ(log, std::vector<std::string>{"record"});
}

TEST_F(InteractionTest, MenusGoToTheHostAndRunTheChosenItem) {
    std::vector<MenuRequest> requests;
    show([&] {
        return VStack({Text("Зустріч").contextMenu({MenuItem::button("Перейменувати…", record("rename")),
                                                   MenuItem::divider(),
                                                   MenuItem::button("Видалити зустріч…", record("delete")).destructive()}),
                       Menu(Image("ellipsis"), {MenuItem::submenu("Скопіювати", {MenuItem::button("Текст", record("text")),
                                                                                 MenuItem::button("Підсумок", record("summary")).disabled()})})
                           .accessibilityLabel("Ще дії")});
    });
    Connection connection = tree->menuRequested.connect([&](const MenuRequest& r) { requests.push_back(r); });
    const Rect text = find(Query::text("Зустріч")).frame();
    // A secondary click opens the context menu, anchored at the pointer itself and not at the
    // text's frame.
    tree->click({text.midX(), text.midY()}, PointerButton::secondary);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].anchor.origin, (Point{text.midX(), text.midY()}));
    EXPECT_TRUE(requests[0].items[2].isDestructive);
    // A path of indexes names the chosen item. The divider counts, so 2 is the delete item after
    // rename (0) and the divider (1). The request is answered after the click that raised it has
    // returned.
    requests[0].choose({2});
    find(Query::label("Ще дії")).press();
    ASSERT_EQ(requests.size(), 2u);
    // Index 0 is the submenu and the second index an item in it. {0, 1} is the disabled summary,
    // which must log nothing; {0, 0} is the text item, and the same request still accepts it.
    requests[1].choose({0, 1});
    requests[1].choose({0, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"delete", "text"}));
}

TEST_F(InteractionTest, AlertsAreShownWhileBoundAndClearedAfterTheirAction) {
    bool presented = false;
    std::string name = "Зустріч";
    std::vector<AlertRequest> shown;
    std::vector<std::uint64_t> dismissed;
    Binding<bool> isPresented([&] { return presented; },
                              [&](const bool& value) {
                                  // Only writes made through the binding are logged. The test sets
                                  // presented directly, so "shown" would appear only if the tree
                                  // itself wrote true.
                                  log.push_back(value ? "shown" : "cleared");
                                  presented = value;
                              });
    show([&] {
        Alert alert{"Перейменувати зустріч",
                    std::nullopt,
                    {{"Зберегти", AlertButton::Role::normal, [&] { log.push_back("save " + name); }},
                     {"Скасувати", AlertButton::Role::cancel, nullptr}},
                    AlertTextField{"Назва", Binding<std::string>([&] { return name; },
                                                                 [&](const std::string& v) { name = v; })}};
        return Text("page").alert(isPresented, alert);
    });
    Connection a = tree->alertPresented.connect([&](const AlertRequest& r) { shown.push_back(r); });
    Connection b = tree->alertDismissed.connect([&](std::uint64_t id) { dismissed.push_back(id); });
    tree->update();
    EXPECT_TRUE(shown.empty());
    presented = true;
    tree->setNeedsBuild();
    tree->update();
    // A second pass with the flag still true must not raise the alert again.
    tree->update();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].alert.title, "Перейменувати зустріч");
    // The typed text goes into the name binding before the button's action runs, since the action
    // logs the new name; the presented flag is cleared after that.
    shown[0].respond(0, "Планування");
    EXPECT_EQ(log, (std::vector<std::string>{"save Планування", "cleared"}));
    // Lets the tree see the flag as false, so that the next true counts as a new presentation with
    // a request of its own.
    tree->update();
    presented = true;
    tree->setNeedsBuild();
    tree->update();
    ASSERT_EQ(shown.size(), 2u);
    presented = false;
    tree->setNeedsBuild();
    tree->update();
    // Only the second alert is reported as dismissed, because the program took it down by clearing
    // the flag. The first was answered through respond(), so the host hears of no dismissal for
    // it.
    EXPECT_EQ(dismissed, std::vector<std::uint64_t>{shown[1].id});
}

TEST_F(InteractionTest, TheInnermostNavigationTitleNamesTheWindowAndEachChangeIsTold) {
    std::optional<std::string> inner = "Планування релізу";
    show([&] {
        View detail = inner ? Text("сторінка").navigationTitle(*inner) : Text("сьогодні");
        return HStack({Text("список"), detail}).navigationTitle("Tovira");
    });
    int told = 0;
    // Connected after the first build, so the title that build set is not counted.
    Connection changes = tree->navigationTitleChanged.connect([&] { ++told; });
    EXPECT_EQ(tree->navigationTitle(), "Планування релізу");
    inner = "Ретроспектива";
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(tree->navigationTitle(), "Ретроспектива");
    inner = std::nullopt;
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(tree->navigationTitle(), "Tovira");
    // A build that leaves the title as it was tells nobody: told stays at 2, one for the new inner
    // title and one for the fall back to the outer.
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(told, 2);

    show([] { return Text("без назви"); });
    EXPECT_EQ(tree->navigationTitle(), std::nullopt);
}

TEST_F(InteractionTest, HoverFollowsThePointer) {
    show([&] {
        return HStack({.spacing = 0},
                      {Rectangle().frame(50, 50).onHover([this](bool on) { log.push_back(on ? "in a" : "out a"); }),
                       Rectangle().frame(50, 50).onHover([this](bool on) { log.push_back(on ? "in b" : "out b"); })});
    });
    // The row is 100 wide and centred, so the first square spans x 150 to 200 and the second 200
    // to 250. The move to 165 stays in the first and logs nothing; crossing over reports the exit
    // before the entry.
    tree->pointerMove({160, 150});
    tree->pointerMove({165, 150});
    tree->pointerMove({210, 150});
    tree->pointerExit();
    EXPECT_EQ(log, (std::vector<std::string>{"in a", "out a", "in b", "out b"}));
}

TEST_F(InteractionTest, DragReportsLocationsInTheViewsCoordinates) {
    std::vector<double> seeks;
    show([&] {
        DragGesture drag;
        // With no distance to cover first, the pointer going down already reports a change, which
        // gives the first seek.
        drag.minimumDistance = 0;
        drag.onChanged = [&](const DragValue& value) { seeks.push_back(std::clamp(value.location.x / 200, 0.0, 1.0)); };
        drag.onEnded = [&](const DragValue&) { log.push_back("ended"); };
        return Rectangle().frame(200, 34).onDrag(drag).identifier("lanes");
    });
    const Rect lanes = frame("lanes");
    tree->pointerDown({lanes.minX() + 50, lanes.midY()});
    tree->pointerMove({lanes.minX() + 100, lanes.midY()});
    // The drag goes on past the view's edge: the location is 240 of 200, or 1.2, and the clamp
    // makes it 1. The release at the same point adds no further seek, only the end.
    tree->pointerMove({lanes.maxX() + 40, lanes.midY()});
    tree->pointerUp({lanes.maxX() + 40, lanes.midY()});
    EXPECT_EQ(seeks, (std::vector<double>{0.25, 0.5, 1}));
    EXPECT_EQ(log, std::vector<std::string>{"ended"});
}

TEST_F(InteractionTest, TheInnermostTooltipWins) {
    show([] {
        return HStack({.spacing = 0}, {Rectangle().frame(50, 50).help("Дозволити зараз"),
                                       Rectangle().frame(50, 50).help("")})
            .help("Ряд");
    });
    // The first square spans x 150 to 200 and the second 200 to 250. Each answers for itself, so
    // the row's own text shows at neither point, and (10, 10) is outside the row altogether.
    EXPECT_EQ(tree->tooltip({160, 150}), "Дозволити зараз");
    EXPECT_EQ(tree->tooltip({220, 150}), std::nullopt);
    EXPECT_EQ(tree->tooltip({10, 10}), std::nullopt);
}

TEST_F(InteractionTest, FocusMovesInReadingOrderAndArrowsGoToTheFocusedView) {
    std::string query;
    show([&] {
        return VStack({SearchField("Пошук у назвах і тексті",
                                   Binding<std::string>([&] { return query; }, [&](const std::string& v) { query = v; })),
                       Rectangle()
                           .frame(100, 100)
                           .focusable()
                           .identifier("list")
                           .onMoveCommand([this](MoveDirection d) { log.push_back(d == MoveDirection::up ? "up" : "down"); })});
    });
    const auto order = tree->focusOrder();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1], find(Query::identifier("list")).id());
    EXPECT_TRUE(tree->keyPress({KeyCode::tab}));
    EXPECT_EQ(tree->focused(), order[0]);
    EXPECT_TRUE(tree->keyPress({KeyCode::tab}));
    // The second Tab has moved the focus from the search field to the list, which is what makes
    // the arrows reach its move command.
    EXPECT_TRUE(tree->keyPress({KeyCode::downArrow}));
    EXPECT_TRUE(tree->keyPress({KeyCode::upArrow}));
    EXPECT_EQ(log, (std::vector<std::string>{"down", "up"}));

    const auto fields = tree->textFields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_TRUE(fields[0].isSearch);
    EXPECT_EQ(fields[0].placeholder, "Пошук у назвах і тексті");
    // Text is delivered by field id, not by focus: the list is still focused here, and the field's
    // binding receives the text all the same.
    tree->setText(fields[0].id, "план");
    EXPECT_EQ(query, "план");
}

// Empty, the field is as tall as its placeholder, so the prompt is read whole.
TEST_F(InteractionTest, TextFieldGrowsWithItsTextOrPlaceholder) {
    std::string text;
    show([&] {
        return TextField("Нотатка про план",
                         Binding<std::string>([&] { return text; }, [&](const std::string& v) { text = v; }),
                         {.minLines = 1, .maxLines = 3})
            .textFieldStyle(TextFieldStyle::plain)
            .font(small())
            .frame({.width = 40});
    });
    // At 5 a character, 40 holds eight. The placeholder breaks after its first word (7 characters)
    // and the other two fill the next line exactly, so two lines make 20.
    EXPECT_EQ(tree->textFields()[0].frame.height(), 20);
    // The longer text would need four lines of at most eight characters, but maxLines stops the
    // field at three, or 30.
    for (const auto& [typed, height] : std::vector<std::pair<std::string, double>>{{"один", 10}, {"один два три чотири пять", 30}}) {
        text = typed;
        tree->setNeedsBuild();
        tree->update();
        EXPECT_EQ(tree->textFields()[0].frame.height(), height) << typed;
    }
}

TEST_F(InteractionTest, TogglesFlipAndPickersChoose) {
    bool sounds = true;
    std::string appearance = "auto";
    show([&] {
        return VStack({Toggle("Звуки запису й підсумку",
                              Binding<bool>([&] { return sounds; }, [&](const bool& v) { sounds = v; })),
                       Picker<std::string>("Вигляд",
                                           Binding<std::string>([&] { return appearance; },
                                                                [&](const std::string& v) { appearance = v; }),
                                           {{"auto", "Авто"}, {"light", "Світла"}, {"dark", "Темна"}})
                           .pickerStyle(PickerStyle::segmented)});
    });
    EXPECT_EQ(find(Query::label("Звуки запису й підсумку")).accessibilityValue(), "1");
    find(Query::label("Звуки запису й підсумку")).press();
    EXPECT_FALSE(sounds);
    // Pressing a segment stores the option's value, "dark", not the title shown on it; the
    // accessibility value below gives the title back.
    find(Query::text("Темна")).press();
    EXPECT_EQ(appearance, "dark");
    tree->setNeedsBuild();
    EXPECT_EQ(find(Query::label("Вигляд")).accessibilityValue(), "Темна");
}

}  // namespace
}  // namespace tovira::kit::testing
