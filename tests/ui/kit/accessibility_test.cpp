/*
 * Checks what a screen reader is given for a view tree, at two levels. The table tests hand bare
 * facts to describeAccessible and compare the role, name, actions and state that come back, with
 * no tree involved. The fixture tests build real views, then walk tree->accessibility() by element
 * id, perform actions through it and look at the effect on the views. Content is read when it is
 * built, so a change made by an action shows in a description after setNeedsBuild and update,
 * while ids and the reader itself stay in use across both.
 */
#include <optional>
#include <string>
#include <vector>

#include "kit_fixture.h"
#include "ui/kit/accessibility_reach.h"
#include "ui/kit/accessible_description.h"

namespace tovira::kit::testing {
namespace {

using Role = AccessibleRole;
using Action = AccessibleAction;

// Leaves the closures of AccessibilityInfo at their defaults; a case that needs increment or
// decrement assigns them to the result afterwards, as the adjustable view below does.
AccessibilityInfo info(std::optional<std::string> label, std::optional<std::string> value = std::nullopt,
                       AccessibilityTraits traits = AccessibilityTraits::none,
                       AccessibilityChildren children = AccessibilityChildren::automatic) {
    return {.label = std::move(label), .value = std::move(value), .traits = traits, .children = children};
}

// One row of facts with the element expected from them. The trailing fields have defaults that are
// checked like written ones: a row that stops after its role claims an empty name, no actions and
// no exposed children.
struct DescriptionCase {
    const char* what;
    // Rows set just the facts that matter to them, so each rule is seen with everything else at
    // its default.
    AccessibleFacts facts;
    // None: not an element of its own.
    std::optional<Role> role;
    // Compared just when a role is expected; a row with std::nullopt has no element whose name
    // could be read.
    std::string name = {};
    // Compared as a vector, so the order counts too: press, increment and decrement come before
    // focus.
    std::vector<Action> actions = {};
    // True where the reader goes on to the elements inside, as for groups, lists and a row with
    // several controls; false where the element speaks for all it holds.
    bool exposesChildren = false;
};

// The rows also fix which fact wins when several apply. Hidden beats being a control, a label
// beats the spoken texts, and a header trait beats being a list row, while a button that is a row
// becomes a list item and keeps its press.
TEST(AccessibleDescriptionTest, RolesNamesActionsAndWhatIsLeftOut) {
    // Built outside the table because the two closures are assigned after the aggregate. It has no
    // traits and is not marked as a control, so the closures alone must turn it into a slider and
    // give it increment, decrement and focus.
    AccessibleFacts adjustable{.kind = "component", .accessibility = info("Доріжки зустрічі", "1:05")};
    adjustable.accessibility.increment = [] {};
    adjustable.accessibility.decrement = [] {};
    // The number of controls inside decides what a wrapper is. A labelled view with controlsInside
    // = 1 takes over that control and becomes a button with press and focus; with 2 there is no
    // single control to press, so it is a group named by the label and shows its children. List
    // rows split the same way: 1 gives the row the press, 2 exposes the controls.
    const std::vector<DescriptionCase> cases = {
        {"a text reads as its text", {.kind = "text", .spokenText = "Сьогодні"}, Role::text, "Сьогодні"},
        {"an empty text says nothing", {.kind = "text"}, std::nullopt},
        {"a plain stack stands for nothing itself", {.kind = "vstack", .spokenText = "а, б"}, std::nullopt},
        {"a hidden control is left out",
         {.kind = "button", .hidden = true, .spokenText = "Записати", .isControl = true},
         std::nullopt},
        {"an image without a label adorns", {.kind = "image"}, std::nullopt},
        {"a labelled image", {.kind = "image", .accessibility = info("Мікрофон")}, Role::image, "Мікрофон"},
        {"a button reads its label's texts",
         {.kind = "button", .accessibility = info(std::nullopt, std::nullopt, AccessibilityTraits::button),
          .spokenText = "Записати", .isControl = true},
         Role::button, "Записати", {Action::press, Action::focus}},
        {"its own label wins over its texts",
         {.kind = "button", .accessibility = info("Ще дії"), .spokenText = "…", .isControl = true},
         Role::button, "Ще дії", {Action::press, Action::focus}},
        {"a disabled button cannot be pressed",
         {.kind = "button", .spokenText = "Записати", .isControl = true, .isEnabled = false},
         Role::button, "Записати"},
        {"a header combining its texts",
         {.kind = "hstack",
          .accessibility = info(std::nullopt, std::nullopt, AccessibilityTraits::header, AccessibilityChildren::combine),
          .spokenText = "Рішення, 3"},
         Role::heading, "Рішення, 3"},
        {"an adjustable view is a slider", adjustable, Role::slider, "Доріжки зустрічі",
         {Action::increment, Action::decrement, Action::focus}},
        {"children ignored: only the label speaks",
         {.kind = "hstack", .accessibility = info("Я", "42%", AccessibilityTraits::none, AccessibilityChildren::ignore),
          .spokenText = "Я, 42"},
         Role::text, "Я"},
        {"a container keeps its children apart",
         {.kind = "hstack",
          .accessibility = info(std::nullopt, std::nullopt, AccessibilityTraits::none, AccessibilityChildren::contain),
          .spokenText = "Підсумок, Розмова"},
         Role::group, "", {}, true},
        {"a label on a view holding controls names their group",
         {.kind = "vstack", .accessibility = info("Дії"), .controlsInside = 2}, Role::group, "Дії", {}, true},
        {"a label on a view around one control is the control's",
         {.kind = "opacity", .accessibility = info("Записати зустріч"), .controlsInside = 1},
         Role::button, "Записати зустріч", {Action::press, Action::focus}},
        {"a lazy list", {.kind = "lazyVStack", .rowCount = 1000}, Role::list, "", {}, true},
        {"a row that is a button is the list's item",
         {.kind = "button", .accessibility = info(std::nullopt, std::nullopt, AccessibilityTraits::selected),
          .spokenText = "Планування, 10:00", .isControl = true, .isListRow = true},
         Role::listItem, "Планування, 10:00", {Action::press, Action::focus}},
        {"a day's header among the rows stays a heading",
         {.kind = "component", .accessibility = info(std::nullopt, std::nullopt, AccessibilityTraits::header),
          .spokenText = "Сьогодні", .isListRow = true},
         Role::heading, "Сьогодні", {Action::focus}},
        {"a row of texts and controls shows them",
         {.kind = "hstack", .spokenText = "Я, Добрий день", .controlsInside = 2, .isListRow = true},
         Role::listItem, "Я, Добрий день", {Action::focus}, true},
        {"a row around one control works it",
         {.kind = "hstack", .spokenText = "Я, Добрий день", .controlsInside = 1, .isListRow = true},
         Role::listItem, "Я, Добрий день", {Action::press, Action::focus}},
    };
    for (const DescriptionCase& c : cases) {
        // Every row runs through the same expectations, so without the trace a failure would not
        // say which row it came from.
        SCOPED_TRACE(c.what);
        const std::optional<AccessibleDescription> d = describeAccessible(c.facts);
        // Must be an ASSERT: it ends the test when just one side is set. Past it, a description
        // that exists also means c.role holds a value, which the dereference below relies on.
        ASSERT_EQ(d.has_value(), c.role.has_value());
        // Both sides are empty here, as the row expected, so there is nothing left to compare.
        if (!d) continue;
        EXPECT_EQ(d->role, *c.role);
        EXPECT_EQ(d->name, c.name);
        EXPECT_EQ(d->actions, c.actions);
        EXPECT_EQ(d->exposesChildren, c.exposesChildren);
    }
}

// One row of facts with the state, value, number and description expected. Each row must yield an
// element; views that give none belong in the table above.
struct StateCase {
    const char* what;
    AccessibleFacts facts;
    // Compared as a whole, so a flag that a row does not name is expected at its default. The
    // switched-off toggle, for example, also claims not to be checked.
    AccessibleState state;
    std::optional<std::string> value;
    // Set where the value reads as a percentage: "42%" must give 42.0. A value such as "1:05"
    // gives no number.
    std::optional<double> number;
    // Made from the value in words and then the tooltip, joined with a full stop: "1:05" and
    // "Перемотати" give "1:05. Перемотати". With one of them missing the other stands alone, and a
    // percentage stays out of it.
    std::string description;
};

TEST(AccessibleDescriptionTest, StatesValuesAndDescriptions) {
    // A toggle's "1" or "0" turns into the checked flag and leaves no value, while a word such as
    // "натиснуто" is kept as the value and leaves checked off. Focus held inside counts for the
    // element when it stands for the one control within, as the opacity row does; a group that
    // keeps its children apart must leave it to the child.
    const std::vector<StateCase> cases = {
        {"a switched-on toggle is checked, its \"1\" no value",
         {.kind = "toggle", .accessibility = info("Пропонувати запис", "1", AccessibilityTraits::toggle),
          .isControl = true},
         {.focusable = true, .checkable = true, .checked = true}},
        {"a switched-off toggle",
         {.kind = "toggle", .accessibility = info("Пропонувати запис", "0", AccessibilityTraits::toggle),
          .isControl = true},
         {.focusable = true, .checkable = true}},
        {"a toggle with a value in words keeps it",
         {.kind = "component", .accessibility = info("Правий Command", "натиснуто", AccessibilityTraits::toggle)},
         {.checkable = true}, "натиснуто", std::nullopt, "натиснуто"},
        {"a focused, selected control",
         {.kind = "button", .accessibility = info("Крок 1", std::nullopt, AccessibilityTraits::selected),
          .isControl = true, .isFocused = true},
         {.focused = true, .focusable = true, .selected = true}},
        {"the focus on the control a label stands for",
         {.kind = "opacity", .accessibility = info("Записати зустріч"), .controlsInside = 1, .holdsFocus = true},
         {.focused = true, .focusable = true}},
        {"the focus inside a group is not the group's",
         {.kind = "hstack",
          .accessibility = info(std::nullopt, std::nullopt, AccessibilityTraits::none, AccessibilityChildren::contain),
          .holdsFocus = true},
         {}},
        {"a disabled control takes no focus",
         {.kind = "button", .spokenText = "Записати", .isControl = true, .isEnabled = false}, {.disabled = true}},
        {"a percentage is a number on 0…100",
         {.kind = "hstack", .accessibility = info("Я", "42%", AccessibilityTraits::none, AccessibilityChildren::ignore)},
         {}, "42%", 42.0},
        {"a value in words goes before the tooltip",
         {.kind = "component", .accessibility = info("Доріжки зустрічі", "1:05"), .help = "Перемотати"},
         {}, "1:05", std::nullopt, "1:05. Перемотати"},
        {"the tooltip alone", {.kind = "button", .spokenText = "Копіювати", .isControl = true, .help = "Скопіювати текст"},
         {.focusable = true}, std::nullopt, std::nullopt, "Скопіювати текст"},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<AccessibleDescription> d = describeAccessible(c.facts);
        // Stops before the dereferences below when the facts gave no element.
        ASSERT_TRUE(d);
        EXPECT_EQ(d->state, c.state);
        EXPECT_EQ(d->value, c.value);
        EXPECT_EQ(d->numericValue, c.number);
        // The maximum means something just beside a number, so rows without one leave it
        // unchecked.
        if (c.number) EXPECT_EQ(d->maximumValue, 100);
        EXPECT_EQ(d->description, c.description);
    }
}

// Adds lookups by name to the kit fixture. Ids are given out by the tree, so tests find an element
// by what it says and then work with its id.
class AccessibilityTreeTest : public KitTest {
protected:
    // For a single question. Tests that ask several keep a reader of their own, which goes on
    // answering for the current tree after updates.
    AccessibilityTree reader() { return tree->accessibility(); }
    // Lists one level: the top elements when no parent is given, otherwise the direct children of
    // that element. Comparing the whole list therefore also proves that nothing else is exposed
    // and that the order is right.
    std::vector<std::string> names(std::optional<std::uint64_t> parent = std::nullopt) {
        std::vector<std::string> out;
        const AccessibilityTree a = tree->accessibility();
        for (std::uint64_t id : a.children(parent)) out.push_back(a.describe(id)->name);
        return out;
    }
    // Looks through one level too, so an element inside a group needs the group's id as parent. Of
    // two elements with the same name the first is returned.
    std::optional<std::uint64_t> named(const std::string& name, std::optional<std::uint64_t> parent = std::nullopt) {
        const AccessibilityTree a = tree->accessibility();
        for (std::uint64_t id : a.children(parent)) {
            if (a.describe(id)->name == name) return id;
        }
        return std::nullopt;
    }
};

TEST_F(AccessibilityTreeTest, TheWindowsElementsSkipPlainHiddenAndDecorativeViews) {
    // Counts the runs of the button's action, to show that a press through the reader reaches it
    // exactly once.
    int recorded = 0;
    show([&] {
        // Seven children give five elements. The bare circle and the unlabelled image adorn, the
        // text at opacity 0 is not read, and the hidden stack takes its button with it. The plain
        // stacks vanish and leave their contents at the top level, while the combined one turns
        // "Я" and "42%" into the single name "Я, 42%".
        return VStack({.spacing = 4},
                      {
                          Text("Сьогодні").font(small()).accessibilityAddTraits(AccessibilityTraits::header),
                          HStack({Circle().frame(8, 8), Button(Text("Записати").font(small()), [&] { ++recorded; })}),
                          Button(ZStack({Text("Скопіювати").font(small()), Text("Скопійовано").font(small()).opacity(0)}),
                                 [] {})
                              .opacity(0.6)
                              .accessibilityLabel("Скопіювати текст"),
                          HStack({Text("Позначити").font(small()), Text("Позначено").font(small()).opacity(0)}),
                          Image("mic.fill"),
                          HStack({Text("Я").font(small()), Text("42%").font(small())})
                              .accessibilityElement(AccessibilityChildren::combine),
                          VStack({Button(Text("Сховано").font(small()), [] {})}).accessibilityHidden(),
                      });
    });
    EXPECT_EQ(names(), (std::vector<std::string>{"Сьогодні", "Записати", "Скопіювати текст", "Позначити", "Я, 42%"}));
    // The label has replaced the two texts inside the button, and the opacity set between button
    // and label must not cost it its role or its press.
    EXPECT_EQ(reader().describe(*named("Скопіювати текст"))->role, AccessibleRole::button);
    EXPECT_TRUE(reader().describe(*named("Скопіювати текст"))->has(AccessibleAction::press));
    const AccessibilityTree a = tree->accessibility();
    const std::uint64_t record = *named("Записати");
    EXPECT_EQ(a.describe(record)->role, AccessibleRole::button);
    // The button sits inside two stacks in the view tree, but neither is an element, so for the
    // reader it has no parent.
    EXPECT_EQ(a.parent(record), std::nullopt);
    EXPECT_TRUE(a.exists(record));
    // The element covers the same rectangle as the view found by that label, so a reader's
    // highlight falls on the control.
    EXPECT_EQ(a.frame(record), find(Query::label("Записати")).frame());
    const kit::Rect f = *a.frame(record);
    // A point in the middle also lies on the text and on the stacks around it; the hit must go to
    // the button, which is the element there.
    EXPECT_EQ(a.elementAt({f.midX(), f.midY()}), record);

    // The action has run by the time perform returns. For an action the element does not offer,
    // perform returns false, as with increment on a button or press on a heading.
    EXPECT_TRUE(a.perform(record, AccessibleAction::press));
    EXPECT_EQ(recorded, 1);
    EXPECT_FALSE(a.perform(record, AccessibleAction::increment));
    EXPECT_FALSE(a.perform(*named("Сьогодні"), AccessibleAction::press));
}

TEST_F(AccessibilityTreeTest, ContainersShowTheirElementsAndCombinedViewsDoNot) {
    // The value string is made from this number at build time, so a change to it stays unseen
    // until the next build.
    double position = 10;
    show([&] {
        return VStack({
            HStack({Button(Text("Підсумок").font(small()), [] {}), Button(Text("Розмова").font(small()), [] {})})
                .accessibilityElement(AccessibilityChildren::contain),
            HStack({Text("1:05").font(small()), Button(Text("x").font(small()), [] {})})
                .accessibilityElement(AccessibilityChildren::ignore)
                .accessibilityLabel("Доріжки зустрічі")
                .accessibilityValue(std::to_string(int(position)))
                .accessibilityAdjustable([&] { position += 5; }, [&] { position -= 5; }),
        });
    });
    const AccessibilityTree a = tree->accessibility();
    // The group has no label and so no name to look up; it is taken by its place as the first
    // element.
    const std::uint64_t tabs = a.children().at(0);
    EXPECT_EQ(a.describe(tabs)->role, AccessibleRole::group);
    EXPECT_EQ(names(tabs), (std::vector<std::string>{"Підсумок", "Розмова"}));
    // Walking up must lead back to the element the walk down came from, here from the second
    // button to its group.
    EXPECT_EQ(a.parent(a.children(tabs).at(1)), tabs);

    const std::uint64_t lanes = *named("Доріжки зустрічі");
    EXPECT_TRUE(a.children(lanes).empty());
    // The button is still in the view tree, where find reaches it, yet its node id names no
    // element, because the view around it ignores its children.
    const std::optional<NodeRef> inner = tree->find(Query::label("x"));
    ASSERT_TRUE(inner);
    EXPECT_FALSE(a.exists(inner->id()));
    // The adjustable closures are called directly: 10 becomes 15 at once, before anything is
    // rebuilt.
    EXPECT_TRUE(a.perform(lanes, AccessibleAction::increment));
    EXPECT_EQ(position, 15);
    // Without a rebuild the view would still carry the string "10". The same id and reader are
    // used afterwards, so this also checks that the element keeps its identity through the build.
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(a.describe(lanes)->description, "15");
    EXPECT_TRUE(a.perform(lanes, AccessibleAction::decrement));
    EXPECT_EQ(position, 10);
}

// The windows' tests walk their views for what a reader would miss; the
// walk tells a control with no name, a control a combined element hides and
// a label an element does not say, and passes what the tree reaches.
TEST_F(AccessibilityTreeTest, TheReachWalkTellsWhatAReaderMisses) {
    // Each flawed view has a sound counterpart that must stay unreported: the unnamed image button
    // beside one with a labelled image, and the button trait without an action beside the same
    // shape with one. The hidden button is left out on purpose and is no miss either.
    show([] {
        return VStack({
            Button(Image("gearshape"), [] {}),
            HStack({Text("Запис").font(small()), Button(Text("Зупинити").font(small()), [] {})})
                .accessibilityElement(AccessibilityChildren::combine),
            HStack({Text("Я").font(small()), Image("mic").accessibilityLabel("Мікрофон")})
                .accessibilityElement(AccessibilityChildren::ignore)
                .accessibilityLabel("Доріжка"),
            Button(Image("mic").accessibilityLabel("Мікрофон"), [] {}),
            HStack({Text("Тихо").font(small()).accessibilityAddTraits(AccessibilityTraits::header),
                    Button(Text("Далі").font(small()), [] {})}),
            Button(Text("Сховано").font(small()), [] {}).accessibilityHidden(),
            Rectangle().frame(20, 10).accessibilityLabel("Ручка").accessibilityAddTraits(AccessibilityTraits::button),
            Rectangle()
                .frame(20, 10)
                .accessibilityLabel("Відкрити")
                .accessibilityAddTraits(AccessibilityTraits::button)
                .accessibilityAction([] {}),
        });
    });
    // Four of the eight views are reported, in the order they stand. The text "Я" is dropped by
    // the ignoring stack just like the image, but only the image is listed, since it carries a
    // label of its own.
    EXPECT_EQ(unreachedByReader(*tree), (std::vector<std::string>{
                                            "button «»: a control without a name",
                                            "button «Зупинити»: cannot be pressed inside «Запис, Зупинити»",
                                            "image «Мікрофон»: not said by «Доріжка»",
                                            "frame «Ручка»: a button that cannot be pressed",
                                        }));
}

TEST_F(AccessibilityTreeTest, TheFocusIsTheElementHoldingIt) {
    show([] {
        return VStack({Button(Text("Перша").font(small()), [] {}), Button(Text("Друга").font(small()), [] {})});
    });
    const AccessibilityTree a = tree->accessibility();
    // Nothing holds the focus until something moves it.
    EXPECT_EQ(a.focused(), std::nullopt);
    // The first move goes from no focus to the first button, the second on to the next.
    tree->moveFocus(true);
    tree->moveFocus(true);
    EXPECT_EQ(a.focused(), named("Друга"));
    EXPECT_TRUE(a.describe(*named("Друга"))->state.focused);
    // Focus set through the reader takes it away from the button that had it, and the reader made
    // before the moves sees each change.
    EXPECT_TRUE(a.perform(*named("Перша"), AccessibleAction::focus));
    EXPECT_EQ(a.focused(), named("Перша"));
}

TEST_F(AccessibilityTreeTest, ALazyListShowsItsBuiltRowsItsRowCountAndScrollsARowIntoView) {
    // Starts at a value no row has, so that a press which never arrives cannot pass for row 0.
    int pressed = -1;
    // Rows 20 high in a view 90 high: the fifth row shows only in part.
    show([&] {
        // Each row has its index as key. The outer frame fills the window and pins the list to its
        // top left, which lets row frames be compared with 0 and 90 directly.
        return ScrollView(LazyVStack({.spacing = 0}, 1000, [](std::size_t i) { return Key(static_cast<int>(i)); },
                                     [&](std::size_t i) {
                                         // The action copies the index, because the parameter is
                                         // gone once the row has been built; pressed is shared
                                         // with the test.
                                         return Button(Text("Зустріч " + std::to_string(i))
                                                           .font(small())
                                                           .frame({.height = 20, .maxWidth = infinity}),
                                                       [&pressed, i] { pressed = int(i); })
                                             .buttonStyle(PlainButtonStyle());
                                     }))
            .frame(200, 90)
            .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    });
    const AccessibilityTree a = tree->accessibility();
    // The scroll view itself is no element, so the list stands at the top. The assertion also
    // guards the front() below.
    ASSERT_EQ(a.children().size(), 1u);
    const std::uint64_t list = a.children().front();
    EXPECT_EQ(a.describe(list)->role, AccessibleRole::list);
    // The count covers the whole list and not just the rows built so far, so a reader can announce
    // a position among 1000.
    EXPECT_EQ(a.describe(list)->rowCount, 1000u);
    // 90 / 20 = 4.5, so five rows are needed to fill the view, and no others have been built yet.
    EXPECT_EQ(names(list), (std::vector<std::string>{"Зустріч 0", "Зустріч 1", "Зустріч 2", "Зустріч 3", "Зустріч 4"}));

    const std::uint64_t fifth = a.children(list).back();
    EXPECT_EQ(a.describe(fifth)->role, AccessibleRole::listItem);
    EXPECT_EQ(a.rowIndex(fifth), 4u);
    EXPECT_EQ(a.parent(fifth), list);
    // The fifth row spans 80 to 100 and sticks out below the view.
    EXPECT_GT(a.frame(fifth)->maxY(), 90);
    // Focusing a row asks for it to be scrolled into view; the update must come before the frames
    // are read again.
    EXPECT_TRUE(a.perform(fifth, AccessibleAction::focus));
    tree->update();
    EXPECT_GE(a.frame(fifth)->minY(), 0);
    EXPECT_LE(a.frame(fifth)->maxY(), 90);
    EXPECT_EQ(a.focused(), fifth);
    // Row 4 is now the last in view, yet rows 5 and 6 exist, which gives a reader somewhere to go
    // next.
    EXPECT_EQ(*a.rowIndex(a.children(list).back()), 6u) << "the rows after it are built";

    // Moving on from row to row walks the whole list.
    for (int step = 0; step < 20; ++step) {
        // The children are read anew in each round, because the update after focusing the last
        // built row builds further ones. From row 6, twenty rounds with a single new row each
        // would end at 26.
        ASSERT_TRUE(a.perform(a.children(list).back(), AccessibleAction::focus));
        tree->update();
    }
    EXPECT_GE(*a.rowIndex(a.children(list).back()), 25u);
    EXPECT_TRUE(a.perform(a.children(list).back(), AccessibleAction::press));
    // The index the reader reports and the one the row was built with must agree, even far down
    // the list.
    EXPECT_EQ(pressed, int(*a.rowIndex(a.children(list).back())));
}

}  // namespace
}  // namespace tovira::kit::testing
