/*
 * Checks how long view state, watched values, environment, lifecycle handlers and tasks live as a
 * tree is rebuilt. The builders read local variables by reference; a test changes one, calls
 * setNeedsBuild and then update, and looks at the labels or the log. Changes to State and
 * Observable values need no setNeedsBuild, as they ask for the build themselves. Time moves only
 * when a test advances the queue or the clock, so waits of seconds are exact and take no real
 * time.
 */
#include <string>
#include <vector>

#include "base/observable.h"
#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

// A button that counts its own clicks in view state.
struct Counter {
    std::string name;

    View body(ViewContext& context) const {
        // The handle refers to the value kept under this name for the view's place in the tree;
        // the 0 counts only where none is kept yet.
        const State<int> count = context.state("count", 0);
        return Button(Text(name + " " + std::to_string(*count)), [count] { count.set(*count + 1); })
            .identifier(name);
    }
};

// Uses the same state name and type as Counter, so when one replaces the other only the view's
// type can keep their counts apart.
struct OtherCounter {
    View body(ViewContext& context) const {
        const State<int> count = context.state("count", 0);
        return Text("other " + std::to_string(*count));
    }
};

class StateTest : public KitTest {
protected:
    // Reads the label from the built tree, so a state change shows here only after an update.
    std::string text(const std::string& identifier) {
        return find(Query::identifier(identifier)).accessibilityLabel();
    }
};

TEST_F(StateTest, StateSurvivesARebuild) {
    int rebuilds = 0;
    show([&] {
        ++rebuilds;
        return View(Counter{"a"});
    });
    ASSERT_TRUE(find(Query::identifier("a")).press());
    tree->update();
    EXPECT_EQ(text("a"), "a 1");
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(text("a"), "a 1");
    // One build comes from show, one from the state the press changed, and one from setNeedsBuild.
    EXPECT_EQ(rebuilds, 3);
}

TEST_F(StateTest, StateFollowsThePlaceNotWhatIsBeforeIt) {
    bool first = true;
    // The empty View still fills the first slot, so Counter remains the second child and keeps its
    // state when the text goes.
    show([&] { return VStack({first ? View(Text("first")) : View(), Counter{"b"}}); });
    find(Query::identifier("b")).press();
    // There is no update between the press and this change, so a single rebuild has to carry the
    // new count across the altered stack.
    first = false;
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(text("b"), "b 1");
}

TEST_F(StateTest, NewIdentityStartsStateAnew) {
    int meeting = 1;
    show([&] { return View(Counter{"c"}).id(meeting); });
    find(Query::identifier("c")).press();
    tree->update();
    EXPECT_EQ(text("c"), "c 1");
    // The view's type and place stay the same; the new id alone drops the count from 1 to 0.
    meeting = 2;
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(text("c"), "c 0");
}

TEST_F(StateTest, AnotherTypeAtThePlaceStartsAnew) {
    bool counter = true;
    show([&] { return counter ? View(Counter{"d"}) : View(OtherCounter{}); });
    find(Query::identifier("d")).press();
    // The count stands at 1 by now, so a state shared between the two types would read "other 1".
    counter = false;
    tree->setNeedsBuild();
    tree->update();
    EXPECT_TRUE(tree->find(Query::text("other 0")));
}

TEST_F(StateTest, AStateHandleOfAViewThatWentWritesNothing) {
    bool shown = true;
    std::optional<State<int>> kept;
    struct Keeper {
        // body is const and cannot store the handle in a member, so it writes through a pointer to
        // the test's variable.
        std::optional<State<int>>* kept;
        View body(ViewContext& context) const {
            *kept = context.state("value", 0);
            return Text("keeper");
        }
    };
    show([&] { return shown ? View(Keeper{&kept}) : View(Text("gone")); });
    shown = false;
    tree->setNeedsBuild();
    tree->update();
    // Taken after the keeper has gone, so the rebuild that removed it is not mistaken for one
    // caused by the write.
    const auto builds = tree->stats().builds;
    kept->set(5);
    tree->update();
    EXPECT_EQ(tree->stats().builds, builds);
}

struct Model {
    Observable<int> value{0};
};

// watch returns the current value and also ties this view to it, so a later set makes the tree
// build again.
struct Watcher {
    const Model* model;
    View body(ViewContext& context) const {
        return Text("value " + std::to_string(context.watch(model->value)));
    }
};

TEST_F(StateTest, AWatchedModelValueBuildsAgain) {
    Model model;
    show([&] { return View(Watcher{&model}); });
    // No setNeedsBuild follows: the observable's own notice has to be enough for update to
    // rebuild.
    model.value.set(4);
    tree->update();
    EXPECT_TRUE(tree->find(Query::text("value 4")));
}

TEST_F(StateTest, EnvironmentComesFromTheHostAndModifiers) {
    EnvironmentValues environment;
    environment.reduceMotion = true;
    std::vector<std::string> opened;
    environment.openWindow = [&](const std::string& id) { opened.push_back(id); };
    struct Reader {
        View body(ViewContext& context) const {
            const auto& env = context.environment();
            // The function is copied out because the button calls it after body, and the context
            // it came from, are done.
            const auto open = env.openWindow;
            return VStack({Text(env.reduceMotion ? "still" : "moving"),
                           Text(env.colorScheme == ColorScheme::dark ? "dark" : "light"),
                           Button("Відкрити", [open] { open("main"); })});
        }
    };
    // reduceMotion and openWindow come from the environment given to show, the dark scheme from a
    // modifier around the view; Reader has to see both.
    show([] { return View(Reader{}).colorScheme(ColorScheme::dark); }, {400, 300}, environment);
    EXPECT_TRUE(tree->find(Query::text("still")));
    EXPECT_TRUE(tree->find(Query::text("dark")));
    find(Query::label("Відкрити")).press();
    EXPECT_EQ(opened, std::vector<std::string>{"main"});
}

class LifecycleTest : public KitTest {
protected:
    std::vector<std::string> log;
};

TEST_F(LifecycleTest, AppearChangeAndDisappear) {
    bool shown = true;
    int value = 1;
    show([&] {
        if (!shown) return View();
        return Text("x")
            .onAppear([this] { log.push_back("appear"); })
            .onDisappear([this] { log.push_back("disappear"); })
            .onChange(value, [this] { log.push_back("change"); })
            .onChange(value, [this] { log.push_back("change from the start"); }, true);
    });
    // A plain onChange stays silent on first appearance, while the one passed true runs then as
    // well, after onAppear.
    EXPECT_EQ(log, (std::vector<std::string>{"appear", "change from the start"}));
    log.clear();
    // The rebuild passes the same value 1, and a rebuild alone must trigger no handler.
    tree->setNeedsBuild();
    tree->update();
    EXPECT_TRUE(log.empty());
    value = 2;
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(log, (std::vector<std::string>{"change", "change from the start"}));
    log.clear();
    shown = false;
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(log, std::vector<std::string>{"disappear"});
}

// The notice that clears itself: waits 3 s, then clears; a newer value
// cancels the wait (clearing at once) and starts it again.
TEST_F(LifecycleTest, TaskRestartsWithItsValueAndEndsWithTheView) {
    std::optional<std::string> notice = "Записано";
    bool shown = true;
    show([&] {
        if (!shown) return View();
        return Text(notice.value_or("")).task(notice, [&](TaskScope& task) {
            if (!notice) return;
            // The cancel handler runs once notice already holds its next text, so the old text is
            // copied. Read through the reference, it would log "cancelled Інше" in place of
            // "cancelled Записано".
            const std::string seen = *notice;
            task.sleep(3, [&, seen] { log.push_back("cleared " + seen); },
                       [&, seen] { log.push_back("cancelled " + seen); });
        });
    });
    queue.advance(2);
    EXPECT_TRUE(log.empty());
    notice = "Інше";
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(log, std::vector<std::string>{"cancelled Записано"});
    // 4.9 s have now passed since the first wait began and 2.9 s since the second, so an old wait
    // still running would have logged by now. The next 0.2 s take the second past its 3 s.
    queue.advance(2.9);
    EXPECT_EQ(log.size(), 1u);
    queue.advance(0.2);
    EXPECT_EQ(log.back(), "cleared Інше");
    notice = "Третє";
    tree->setNeedsBuild();
    tree->update();
    shown = false;
    tree->setNeedsBuild();
    tree->update();
    EXPECT_EQ(log.back(), "cancelled Третє");
    // A wait that outlived its view would log "cleared Третє" during these 10 s.
    queue.advance(10);
    EXPECT_EQ(log.back(), "cancelled Третє");
}

TEST_F(LifecycleTest, ASleepCountsTheMachinesSleepToo) {
    bool woke = false;
    show([&] { return Text("x").task([&](TaskScope& task) { task.sleep(6, [&] { woke = true; }); }); });
    // The queue moves on by only 1 s of the 6, so the wake-up depends on the 10 s the clock spent
    // asleep.
    clock.sleep(10);
    queue.advance(1);
    EXPECT_TRUE(woke);
}

// Asks for work after the frame whenever its value changes, and when it
// first appears.
struct AfterFrame {
    std::vector<std::string>& log;
    int value = 0;

    View body(ViewContext& context) const {
        // The captures hold the vector itself and a copy of value, not this AfterFrame, which is a
        // temporary made by the test's builder. afterDraw is fetched here because the context is
        // at hand only during body.
        return Text("x").onChange(
            value,
            [&log = log, value = value, afterDraw = context.afterDraw()] {
                afterDraw([&log, value] { log.push_back("after the frame " + std::to_string(value)); });
            },
            true);
    }
};

TEST_F(LifecycleTest, WorkAfterTheDrawWaitsForTheDrawAndRunsOnce) {
    int value = 1;
    show([&] { return View(AfterFrame{log, value}); });
    queue.drain();
    EXPECT_TRUE(log.empty()) << "built and laid out, not drawn";
    tree->draw();
    EXPECT_TRUE(log.empty()) << "queued by the draw, not run inside it";
    queue.drain();
    EXPECT_EQ(log, std::vector<std::string>{"after the frame 1"});
    // The value has not changed since the last draw, so a second draw must queue nothing.
    tree->draw();
    queue.drain();
    EXPECT_EQ(log.size(), 1u);

    value = 2;
    tree->setNeedsBuild();
    {
        int displays = 0;
        // Declared after displays and so destroyed before it, which keeps the handler from
        // touching a counter that no longer exists.
        const Connection asked = tree->needsDisplay.connect([&] { ++displays; });
        tree->update();
        EXPECT_EQ(displays, 1) << "work after the draw asks for one";
    }
    // The work for value 2 still waits for a draw at this point, and must go with the tree.
    tree.reset();
    queue.drain();
    EXPECT_EQ(log.size(), 1u) << "the tree went before its next draw";
}

TEST_F(LifecycleTest, ClosingTheWindowEndsWhatItShowed) {
    bool cancelled = false;
    show([&] {
        return Text("x")
            .onDisappear([this] { log.push_back("disappear"); })
            .task([&](TaskScope& task) { task.onCancel([&] { cancelled = true; }); });
    });
    // Both handlers run inside reset, so what they write to has to outlive the tree.
    tree.reset();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(log, std::vector<std::string>{"disappear"});
}

}  // namespace
}  // namespace tovira::kit::testing
