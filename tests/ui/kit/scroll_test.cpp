/*
 * Shows lists and stacks in a test window, scrolls them, and reads back which rows exist and where
 * they lie. A test sets up its content through one of the fixture's helpers or a builder of its
 * own. It then moves the content with tree->scroll, as a user would, or with
 * scrollProxy().scrollTo, as code would. Frames are read after an update or a draw has brought the
 * tree up to date. The scroll view sits at the window's top leading corner, so a row's minY of 0
 * means the top of the view.
 */
#include <optional>
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

class ScrollTest : public KitTest {
protected:
    // A list of `count` rows 20 high in a scroll view 200 × 100 at the
    // window's top leading corner.
    void showList(std::size_t count) {
        // count is copied into the builder because a later rebuild calls it again, after this
        // function has returned.
        show([this, count] {
            return ScrollView(LazyVStack({.spacing = 0}, count, [](std::size_t i) { return Key(static_cast<int>(i)); },
                                         [this](std::size_t i) {
                                             ++rowsBuilt;
                                             return Text("Row " + std::to_string(i))
                                                 .font(small())
                                                 .frame({.height = 20, .maxWidth = infinity})
                                                 .identifier("Row " + std::to_string(i));
                                         }))
                .identifier("scroll")
                .frame(200, 100)
                .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        });
    }

    // 100 rows in the same view, the first 60 high and the others 20: rows
    // not yet measured count at the first row's height, as a conversation's
    // first line carries its speaker's name and most lines after it do not.
    void showUnevenList() {
        // Row 60 really starts at 60 + 59 × 20 = 1240, while a guess of 60 for each row puts it at
        // 3600. A scroll that aims by the guess alone is 2360 out.
        show([] {
            return ScrollView(LazyVStack({.spacing = 0}, 100, [](std::size_t i) { return Key(static_cast<int>(i)); },
                                         [](std::size_t i) {
                                             return Text("Row " + std::to_string(i))
                                                 .font(small())
                                                 .frame({.height = i == 0 ? 60.0 : 20.0, .maxWidth = infinity})
                                                 .identifier(name(i));
                                         }))
                .frame(200, 100)
                .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        });
    }

    // The lazy list keeps no element for a row out of view, so finding the identifier means the
    // row is in view.
    bool shows(std::size_t row) { return tree->find(Query::identifier(name(row))).has_value(); }
    // Static so that the row builder in showUnevenList, which captures nothing, can call it.
    // showList spells the same text out itself; if the two differ, shows looks for rows that do
    // not exist.
    static std::string name(std::size_t row) { return "Row " + std::to_string(row); }

    // Adds up over builds, so a test sets it back to 0 before it counts the rows of a further
    // step.
    int rowsBuilt = 0;
};

TEST_F(ScrollTest, LazyListLaysOutOnlyTheRowsInView) {
    showList(10'000);
    // 100 / 20 = 5, rows 0 to 4: the list builds no row ahead of the visible edge.
    EXPECT_EQ(rowsBuilt, 5);
    EXPECT_TRUE(shows(0));
    EXPECT_TRUE(shows(4));
    EXPECT_FALSE(shows(5));
    EXPECT_LT(tree->stats().placedElements, 60u);

    rowsBuilt = 0;
    // 1000 / 20 puts row 50 at the top. Row 55 then starts at y 100, exactly on the bottom edge,
    // and does not count as in view.
    EXPECT_TRUE(tree->scroll({50, 50}, 0, 1000));
    tree->update();
    EXPECT_TRUE(shows(50));
    EXPECT_FALSE(shows(49));
    EXPECT_FALSE(shows(55));
    EXPECT_EQ(rowsBuilt, 5);
    EXPECT_EQ(frame(name(50)).minY(), 0);
}

TEST_F(ScrollTest, ScrollingStopsAtTheEnds) {
    showList(10'000);
    EXPECT_FALSE(tree->scroll({50, 50}, 0, -10));
    // The content is 10,000 × 20 = 200,000 high, less 100 for the view, so the furthest offset is
    // 199,900. The huge step is cut to that, and the next one returns false because nothing is
    // left to move.
    EXPECT_TRUE(tree->scroll({50, 50}, 0, 1e9));
    tree->update();
    EXPECT_TRUE(shows(9999));
    EXPECT_EQ(frame(name(9999)).maxY(), 100);
    EXPECT_FALSE(tree->scroll({50, 50}, 0, 10));
    EXPECT_FALSE(tree->scroll({300, 250}, 0, -10)) << "outside the scroll view";
}

TEST_F(ScrollTest, ScrollToAnIdentityCentresIt) {
    showList(10'000);
    tree->scrollProxy().scrollTo(Key(5000), UnitPoint::center());
    tree->update();
    // (100 - 20) / 2 = 40 leaves equal space above and below the row.
    EXPECT_EQ(frame(name(5000)), (Rect{{0, 40}, {200, 20}}));
}

TEST_F(ScrollTest, AnAnimatedScrollPassesThroughTheContent) {
    showList(100);
    tree->draw();
    tree->scrollProxy().scrollTo(Key(60), UnitPoint::top(), Animation::linear(1));
    tree->draw();
    EXPECT_TRUE(tree->isAnimating());
    // Row 60 starts at 1200, so halfway through a linear second the offset is 600, which has row
    // 30 at the top.
    clock.advance(0.5);
    tree->draw();
    tree->update();
    EXPECT_TRUE(shows(30));
    clock.advance(0.5);
    tree->draw();
    tree->update();
    EXPECT_EQ(frame(name(60)).minY(), 0);
    EXPECT_FALSE(tree->isAnimating());
}

// A scroll to a row far down brings it to the anchor although the rows on the
// way turn out shorter than guessed, jumped to or animated through them.
TEST_F(ScrollTest, ScrollToARowFarDownLandsOnItWhenRowsDifferFromTheFirst) {
    // The expected positions are those of an even list, (100 - 20) / 2 = 40 for the centre and 0
    // for the top, since row 60 itself is 20 high.
    const struct {
        const char* name;
        std::optional<Animation> animation;
        UnitPoint anchor;
        double minY;  // of row 60 in the 100-high view
    } cases[] = {
        {"jump, centre", std::nullopt, UnitPoint::center(), 40},
        {"animated, centre", Animation::linear(1), UnitPoint::center(), 40},
        {"animated, top", Animation::linear(1), UnitPoint::top(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showUnevenList();
        tree->draw();
        tree->scrollProxy().scrollTo(Key(60), c.anchor, c.animation);
        // Frames as a window draws them, ten a second, until the scroll settles.
        tree->draw();
        // Twenty frames make 2 s, twice the animation's length, so the loop ends even if the
        // scroll never settles.
        for (int frame = 0; frame < 20 && tree->isAnimating(); ++frame) {
            clock.advance(0.1);
            tree->draw();
        }
        tree->update();
        EXPECT_FALSE(tree->isAnimating());
        // Without the row there is no frame to compare, so the failure is noted and the next case
        // still runs.
        if (!shows(60)) {
            ADD_FAILURE() << "row 60 is out of view";
            continue;
        }
        EXPECT_EQ(frame(name(60)).minY(), c.minY);
    }
}

TEST_F(ScrollTest, TheUsersScrollEndsAScrollToARow) {
    showUnevenList();
    tree->draw();
    tree->scrollProxy().scrollTo(Key(60), UnitPoint::center(), Animation::linear(1));
    tree->draw();
    clock.advance(0.3);
    tree->draw();
    // Taken back up on the way, the list stays where the user left it.
    EXPECT_TRUE(tree->scroll({50, 50}, 0, -200));
    // These 2 s run well past the animation's original end, so a scroll still heading for row 60
    // would have reached it.
    for (int frame = 0; frame < 20; ++frame) {
        clock.advance(0.1);
        tree->draw();
    }
    tree->update();
    EXPECT_FALSE(tree->isAnimating());
    EXPECT_FALSE(shows(60));
}

// Shows its name and its click count in one label, so "b 1" tells both which row it is and which
// state it was given.
struct RowCounter {
    std::string name;
    View body(ViewContext& context) const {
        const State<int> count = context.state("count", 0);
        return Button(Text(name + " " + std::to_string(*count)), [count] { count.set(*count + 1); });
    }
};

TEST_F(ScrollTest, RowStateFollowsItsIdentity) {
    std::vector<std::string> names = {"a", "b", "c"};
    show([&] {
        return ScrollView(LazyVStack({}, names.size(), [&](std::size_t i) { return Key(names[i]); },
                                     [&](std::size_t i) { return View(RowCounter{names[i]}); }));
    });
    find(Query::label("b 0")).press();
    tree->update();
    // c moves from index 2 to index 0 while b stays at 1. The keys are the names, so the click
    // made on b must show on b alone.
    names = {"c", "b", "a"};
    tree->setNeedsBuild();
    tree->update();
    EXPECT_TRUE(tree->find(Query::label("b 1")));
    EXPECT_TRUE(tree->find(Query::label("c 0")));
}

TEST_F(ScrollTest, ScrollViewClipsAndMovesItsContent) {
    show([] {
        std::vector<View> rows;
        for (int i = 0; i < 10; ++i) rows.push_back(Rectangle().frame(100, 30).identifier("r" + std::to_string(i)));
        return ScrollView(VStack({.spacing = 0}, rows))
            .frame(100, 60)
            .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    });
    // The rows start at 0, 30, 60 and so on, so an offset of 45 puts r2 at 60 - 45 = 15.
    tree->scroll({10, 10}, 0, 45);
    tree->update();
    EXPECT_EQ(frame("r2").minY(), 15);
    const auto& list = tree->draw();
    // Reading the front of an empty list is undefined, so the test has to stop here if nothing was
    // drawn.
    ASSERT_FALSE(list.commands.empty());
    const auto* clip = std::get_if<draw::ClipBegin>(&list.commands.front());
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->path.bounds(), (Rect{{0, 0}, {100, 60}}));
    // Rows out of sight are not drawn; the indicator shows where the view stands.
    std::size_t fills = 0;
    for (const auto& c : list.commands) fills += std::holds_alternative<draw::Fill>(c);
    // At this offset r1, r2 and r3 touch the view. The bound of 8 is loose, but drawing all ten
    // rows would exceed it.
    EXPECT_LE(fills, 1u + 2 + 4 + 1);
}

}  // namespace
}  // namespace tovira::kit::testing
