/*
 * Checks what a host window asks of a view tree: Tab, Space, Return and click input, looking up
 * nodes by id, and the fitting size. Each test hands show() a closure that builds the views; the
 * tree calls it again after setNeedsBuild() and update(), so a test changes captured variables and
 * rebuilds to see the effect. Button actions and the toggle's binding write to log and sounds,
 * which the assertions read back.
 */
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

class HostInputTest : public KitTest {
protected:
    std::vector<std::string> log;
    bool sounds = false;

    void showControls() {
        show([this] {
            return VStack({Button("Записати", [this] { log.push_back("record"); }).identifier("record"),
                           Toggle("Звуки", Binding<bool>([this] { return sounds; }, [this](const bool& v) { sounds = v; }))
                               .identifier("sounds"),
                           Button("Вимкнено", [this] { log.push_back("disabled"); }).disabled(true),
                           Button("Зберегти", [this] { log.push_back("save"); })
                               .keyboardShortcut(KeyboardShortcut::defaultAction())});
        });
    }
};

TEST_F(HostInputTest, TabReachesEveryEnabledControlInReadingOrder) {
    showControls();
    const auto order = tree->focusOrder();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], find(Query::identifier("record")).id());
    EXPECT_EQ(tree->node(order[1])->kind(), "toggle");
    EXPECT_EQ(tree->node(order[2])->text(), "");
    EXPECT_EQ(tree->node(order[2])->accessibilityLabel(), "Зберегти");
}

TEST_F(HostInputTest, SpaceAndReturnWorkTheFocusedControl) {
    struct Case {
        int tabs;
        KeyEvent key;
        bool handled;
        std::vector<std::string> log;
        bool sounds;
    };
    // Each row gives the Tab presses, the key, whether keyPress claims it, and the log and toggle
    // state left behind. In the third, two Tabs pass the record button and reach the toggle, so
    // Space turns sounds on and logs nothing.
    const Case cases[] = {
        {1, {KeyCode::space}, true, {"record"}, false},
        {1, {KeyCode::returnKey}, true, {"record"}, false},
        {2, {KeyCode::space}, true, {}, true},
        // Return with a modifier is not the control's: the focused button
        // stays, and no default action matches it either.
        {1, {KeyCode::returnKey, {}, Modifiers::shift}, false, {}, false},
        // Nothing focused: Return is the window's default action.
        {0, {KeyCode::returnKey}, true, {"save"}, false},
        {0, {KeyCode::space}, false, {}, false},
    };
    for (const Case& c : cases) {
        log.clear();
        sounds = false;
        // A new tree per case starts with nothing focused, so the Tab count alone decides which
        // control has the focus.
        showControls();
        for (int i = 0; i < c.tabs; ++i) tree->keyPress({KeyCode::tab});
        EXPECT_EQ(tree->keyPress(c.key), c.handled) << c.tabs;
        EXPECT_EQ(log, c.log) << c.tabs;
        EXPECT_EQ(sounds, c.sounds) << c.tabs;
    }
}

TEST_F(HostInputTest, NodeOfAnIdIsFoundOnlyWhileLaidOut) {
    bool shown = true;
    show([&] { return VStack({Text("Панель"), shown ? Button("Записати", [] {}) : View()}); });
    tree->keyPress({KeyCode::tab});
    const auto focused = tree->focused();
    ASSERT_TRUE(focused);
    ASSERT_TRUE(tree->node(*focused));
    EXPECT_EQ(tree->node(*focused)->frame(), find(Query::label("Записати")).frame());
    shown = false;
    // Changing the captured flag tells the tree nothing; a build has to be asked for before the
    // button's node goes away.
    tree->setNeedsBuild();
    tree->update();
    EXPECT_FALSE(tree->node(*focused));
}

TEST_F(HostInputTest, FittingSizeIsTheRootsIdealSize) {
    show([] { return VStack({.spacing = 0}, {Text("Так ні").font(Font::system(10)), Rectangle().frame(30, 20)}); },
         {400, 300});
    // Six characters of 5 make 30, as wide as the rectangle; the heights add up to 10 + 20.
    EXPECT_EQ(tree->fittingSize(), (Size{30, 30}));
    // The window's own layout is left as it was.
    EXPECT_EQ(tree->root()->frame().size, (Size{30, 30}));
    // At 20 wide the text breaks into two lines, so the height is 20 + 20, while the fixed
    // rectangle keeps the width at 30.
    EXPECT_EQ(tree->fittingSize({.width = 20.0}), (Size{30, 40}));
}

// A save dialog runs a modal loop inside the action that opened it, and the
// tree is built again meanwhile: the action, and what it holds, must live on
// until it returns.
TEST_F(HostInputTest, AnActionOutlivesABuildMadeWhileItRuns) {
    std::weak_ptr<int> held;
    bool aliveAfterBuild = false;
    int pressed = 0;
    show([&] {
        auto state = std::make_shared<int>(pressed);
        // Follows the first build's state and moves to a later one only if that is gone. The
        // action's own copy of state is what should keep it alive.
        if (held.expired()) held = state;
        return Button("Зберегти як Markdown…", [&, state] {
            ++pressed;
            for (int i = 0; i < 3; ++i) {
                tree->setNeedsBuild();
                tree->update();
            }
            // Read while the action still runs; once it has returned, its closure may be released.
            aliveAfterBuild = !held.expired();
        });
    });
    tree->click(find(Query::label("Зберегти як Markdown…")).frame().origin + Point{2, 2});
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(aliveAfterBuild);
}

}  // namespace
}  // namespace tovira::kit::testing
