/*
 * Checks the frames that stacks, frames, padding, alignment and a custom layout give their
 * children. Tests go through place(), which pins the content to the window's top leading corner in
 * the small font, so expected positions count from (0, 0) and text sizes follow from 5 per
 * character and 10 per line. Identifiers mark the views to measure, and where one stands in a
 * modifier chain decides which frame is read: before a modifier it names the inner view, after it
 * the wrapped one.
 */
#include <string>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

class LayoutTest : public KitTest {
protected:
    // Shows `content` at the window's top leading corner.
    void place(View content, Size window = {400, 300}) {
        // The content is captured by value because the tree may call the closure for any later
        // build, after place() has returned. A font set inside the content wins over the small one
        // applied here.
        show([content] {
            return content.font(small()).frame(
                {.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        },
             window);
    }
};

constexpr Rect rect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

TEST_F(LayoutTest, StackPlacesChildrenWithItsSpacing) {
    place(HStack({.spacing = 10}, {Text("ab").identifier("a"), Text("abcd").identifier("b")}).identifier("stack"));
    EXPECT_EQ(frame("a"), rect(0, 0, 10, 10));
    // Starts at 10 of text plus 10 of spacing.
    EXPECT_EQ(frame("b"), rect(20, 0, 20, 10));
    EXPECT_EQ(frame("stack"), rect(0, 0, 40, 10));
}

TEST_F(LayoutTest, SpacerTakesWhatTheOthersLeave) {
    place(HStack({.spacing = 0}, {Text("ab").identifier("a"), Spacer(), Text("cd").identifier("b")}).frame(100, 10));
    EXPECT_EQ(frame("a"), rect(0, 0, 10, 10));
    // The two texts use 20 of the 100, the spacer takes 80, and the second text starts at 10 + 80.
    EXPECT_EQ(frame("b"), rect(90, 0, 10, 10));
}

TEST_F(LayoutTest, SpacerKeepsItsMinimumLength) {
    place(HStack({.spacing = 0}, {Text("abcdefghij").lineLimit(1).identifier("a"), Spacer(30), Text("z").identifier("b")})
              .frame(80, 10));
    // A spacer yields to the text down to its minimum: 80 = 45 for the text,
    // cut short, 30 of space and 5 for "z".
    EXPECT_EQ(frame("b"), rect(75, 0, 5, 10));
    EXPECT_EQ(frame("a").width(), 45);
}

TEST_F(LayoutTest, LessFlexibleChildrenAreServedFirst) {
    place(HStack({.spacing = 0}, {Rectangle().identifier("fill"), Text("abcdef").identifier("text"),
                                  Rectangle().frame({.width = 20}).identifier("fixed")})
              .frame(100, 10));
    // The order of service is not the order of the children. The fixed 20 and the text's 30 are
    // settled first and the first child, which can take any width, gets the remaining 50; an even
    // split would have given it about 33.
    EXPECT_EQ(frame("text"), rect(0 + 50, 0, 30, 10));
    EXPECT_EQ(frame("fill"), rect(0, 0, 50, 10));
    EXPECT_EQ(frame("fixed"), rect(80, 0, 20, 10));
}

// One frame to try: options are applied to a text 20 wide and 10 high, offered is the width it may
// use, and size is the expected result. The name also becomes part of the test's name, so it must
// be unique and made of letters and digits.
struct FrameCase {
    const char* name;
    FrameOptions options;
    double offered;
    Size size;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const FrameCase& value, std::ostream* out) { *out << value.name; }

class FrameTest : public LayoutTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, PicksItsSize) {
    const FrameCase& c = GetParam();
    // The identifier stands between the two frames, so it reads the size the tested frame picks.
    // The outer frame only makes the offer: the case's width and a height of 100.
    place(Text("abcd").frame(c.options).identifier("frame").frame({.width = c.offered, .height = 100,
                                                                   .alignment = Alignment::topLeading()}));
    EXPECT_EQ(frame("frame").size, c.size);
}

// A minimum alone doesn't make a frame grow to the offer: with 10 it hugs the text's 20. A maximum
// of 10 holds two characters, so the four wrap into two lines, 20 high. An infinite maximum takes
// what is offered, here 200 across or 100 down.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(FrameCase{"fixed", {.width = 50, .height = 30}, 200, {50, 30}},
                      FrameCase{"fixedWidthOnly", {.width = 50}, 200, {50, 10}},
                      FrameCase{"infiniteMaximumTakesTheOffer", {.maxWidth = infinity}, 200, {200, 10}},
                      FrameCase{"minimumAboveTheOffer", {.minWidth = 300}, 200, {300, 10}},
                      FrameCase{"minimumBelowTheContentHugs", {.minWidth = 10}, 200, {20, 10}},
                      FrameCase{"minimumAboveTheContent", {.minWidth = 30}, 200, {30, 10}},
                      FrameCase{"maximumBelowTheContentWraps", {.maxWidth = 10}, 200, {10, 20}},
                      FrameCase{"minimumAndInfiniteMaximum", {.minWidth = 300, .maxWidth = infinity}, 200, {300, 10}},
                      FrameCase{"infiniteHeight", {.maxHeight = infinity}, 200, {20, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, FrameAlignsItsContent) {
    place(VStack({.spacing = 0},
                 {Text("ab").identifier("centre").frame(50, 30),
                  Text("ab").identifier("leading").frame({.width = 50, .height = 30, .alignment = Alignment::leading()}),
                  Text("ab").identifier("bottomTrailing").frame(
                      {.width = 50, .height = 30, .alignment = Alignment::bottomTrailing()})}));
    // The three frames are 30 high and start at 0, 30 and 60. Centred, the text is at ((50 - 10) /
    // 2, (30 - 10) / 2); at the bottom trailing corner it is at (50 - 10, 60 + 30 - 10).
    EXPECT_EQ(frame("centre"), rect(20, 10, 10, 10));
    EXPECT_EQ(frame("leading"), rect(0, 40, 10, 10));
    EXPECT_EQ(frame("bottomTrailing"), rect(40, 80, 10, 10));
}

TEST_F(LayoutTest, IdealWidthIsTakenWhenNoneIsOffered) {
    // fixedSize() withdraws the width offer, and only then does the ideal width count; the text
    // itself would need just 10.
    place(HStack({Text("ab").frame({.idealWidth = 120, .alignment = Alignment::leading()}).identifier("ideal").fixedSize()}));
    EXPECT_EQ(frame("ideal").width(), 120);
}

TEST_F(LayoutTest, PaddingPerEdge) {
    place(Text("abcd").identifier("text").padding(EdgeInsets{1, 2, 3, 4}).identifier("padded"));
    // The insets run top, leading, bottom, trailing: the width is 2 + 20 + 4 and the height 1 + 10
    // + 3.
    EXPECT_EQ(frame("padded"), rect(0, 0, 26, 14));
    EXPECT_EQ(frame("text"), rect(2, 1, 20, 10));
}

TEST_F(LayoutTest, VerticalStackAlignment) {
    place(HStack({.alignment = VerticalAlignment::top, .spacing = 0},
                 {VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                         {Text("a").identifier("leading"), Text("abc")}),
                  VStack({.alignment = HorizontalAlignment::trailing, .spacing = 0},
                         {Text("a").identifier("trailing"), Text("abc")})}));
    EXPECT_EQ(frame("leading"), rect(0, 0, 5, 10));
    // The second column spans x 15 to 30, as wide as its longer text, so the 5-wide letter ends at
    // 30.
    EXPECT_EQ(frame("trailing"), rect(25, 0, 5, 10));
}

TEST_F(LayoutTest, FirstTextBaselinesLineUp) {
    place(HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 0},
                 {Text("a").identifier("small"), Text("b").font(Font::system(20)).identifier("large"),
                  Text("c").identifier("padded").padding(Edges::top, 5),
                  Rectangle().frame(10, 10).identifier("box").alignmentGuide(
                      VerticalAlignment::firstTextBaseline, [](Size size) { return size.height / 2 + 5; })})
              .identifier("row"));
    // The large text's baseline (16 down) sets the line; the others hang from it.
    EXPECT_EQ(frame("large").minY(), 0);
    // Small text has its baseline 8 down, so it starts at 16 - 8. The padded text also lands at 8,
    // since its padding moves the baseline along with it and the identifier names the text inside.
    // The box sets its own guide at 10 / 2 + 5 = 10 and starts at 16 - 10.
    EXPECT_EQ(frame("small").minY(), 8);
    EXPECT_EQ(frame("padded").minY(), 8);
    EXPECT_EQ(frame("box").minY(), 6);
    EXPECT_EQ(frame("row").height(), 20);
}

TEST_F(LayoutTest, TextWrapsInTheWidthItIsOffered) {
    place(Text("aaa bbb ccc").identifier("text").frame({.width = 40, .alignment = Alignment::topLeading()}));
    // Seven characters (35) fit in 40 but eleven don't. The text reports its longest line, not the
    // width it was offered.
    EXPECT_EQ(frame("text").size, (Size{35, 20}));
}

TEST_F(LayoutTest, FirstArrangementThatFits) {
    auto hero = [] {
        return ViewThatFits(Axis::horizontal,
                            {HStack({.spacing = 0}, {Rectangle().frame(150, 10), Rectangle().frame(150, 10)})
                                 .identifier("wide"),
                             VStack({.spacing = 0}, {Rectangle().frame(150, 10), Rectangle().frame(150, 10)})
                                 .identifier("narrow")});
    };
    place(hero().frame({.width = 300}));
    // Asks the tree directly because the fixture's find() records a failure when nothing matches,
    // and here a missing view is expected. Two 150s fit 300 exactly; at 299 the vertical
    // arrangement is taken, and the rejected one is not in the tree.
    EXPECT_TRUE(tree->find(Query::identifier("wide")));
    EXPECT_FALSE(tree->find(Query::identifier("narrow")));
    place(hero().frame({.width = 299}));
    EXPECT_FALSE(tree->find(Query::identifier("wide")));
    EXPECT_EQ(frame("narrow").size, (Size{150, 20}));
}

// The wrapping row of the meeting page, written as a custom layout.
struct FlowRow final : Layout {
    // Used both between neighbours in a line and between lines.
    double spacing;
    explicit FlowRow(double spacing) : spacing(spacing) {}

    // Gives each child its frame relative to (0, 0), in the children's order. Measuring and
    // placing both call it, so the wrapping rule exists once; a change here alters both the
    // reported size and the positions.
    std::vector<Rect> frames(const LayoutSubviews& subviews, double width) const {
        std::vector<Rect> out;
        // x is where the next child would start, y the top of the current line, and line the
        // height of its tallest child so far.
        double x = 0, y = 0, line = 0;
        for (const auto& subview : subviews) {
            const Size size = subview.sizeThatFits(ProposedSize::unspecified());
            // A child that doesn't fit starts a new line unless it is already first in one.
            // Without the x > 0 test, a child wider than the row would leave an empty line above
            // it.
            if (x > 0 && width < x + size.width) {
                y += line + spacing;
                line = 0;
                x = 0;
            }
            out.push_back({{x, y}, size});
            line = std::max(line, size.height);
            x += size.width + spacing;
        }
        return out;
    }
    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const override {
        Size size;
        // With no width proposed nothing wraps, and the result is a single line. The size covers
        // the frames themselves, so the spacing after the last child isn't counted, and a child
        // that is too wide makes it exceed the proposal.
        for (const Rect& r : frames(subviews, proposal.width.value_or(infinity))) {
            size = {std::max(size.width, r.maxX()), std::max(size.height, r.maxY())};
        }
        return size;
    }
    void placeSubviews(const Rect& bounds, ProposedSize, const LayoutSubviews& subviews) const override {
        const auto placed = frames(subviews, bounds.width());
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            // The frames start at zero and are shifted to the bounds here. Children get the same
            // unspecified proposal they were measured with, so they take the size their frame was
            // worked out from.
            subviews[i].place(UnitPoint::topLeading().in(placed[i].offsetBy(bounds.minX(), bounds.minY())),
                              UnitPoint::topLeading(), ProposedSize::unspecified());
        }
    }
};

TEST_F(LayoutTest, CustomLayoutMeasuresAndPlacesItsChildren) {
    place(LayoutView(FlowRow(6), {Text("aaaa").identifier("1"), Text("bbbb").identifier("2"),
                                  Text("cccccccc").font(Font::system(20)).identifier("3"), Text("d").identifier("4")})
              .identifier("flow")
              .frame({.width = 60, .alignment = Alignment::topLeading()}));
    // With 60 to fill, the second child starts at 20 + 6. The third would start at 52 and is 80
    // wide, so it wraps to y = 10 + 6; the fourth wraps again to 16 + 20 + 6 = 42, giving 80 by 52
    // in all.
    EXPECT_EQ(frame("1"), rect(0, 0, 20, 10));
    EXPECT_EQ(frame("2"), rect(26, 0, 20, 10));
    // Wider than the row: alone on its line at its full width.
    EXPECT_EQ(frame("3"), rect(0, 16, 80, 20));
    EXPECT_EQ(frame("4"), rect(0, 42, 5, 10));
    EXPECT_EQ(frame("flow").size, (Size{80, 52}));
}

TEST_F(LayoutTest, GeometryReaderBuildsForTheSizeOffered) {
    place(GeometryReader([](Size size) {
              return Rectangle().frame({.width = size.width * 0.25}).identifier("quarter");
          }).frame(200, 6));
    // A quarter of 200 is 50; the height of 6 comes straight from the offer.
    EXPECT_EQ(frame("quarter"), rect(0, 0, 50, 6));
}

TEST_F(LayoutTest, BackgroundsAndOverlaysTakeTheirViewsSize) {
    place(Text("abcd")
              .padding(10)
              .identifier("chip")
              .background(Capsule().fill(Color::black()).identifier("capsule"))
              .overlay(Circle().frame(4, 4).identifier("dot"), Alignment::bottomTrailing()));
    EXPECT_EQ(frame("chip"), rect(0, 0, 40, 30));
    // The capsule has no size of its own and fills the padded chip, 20 + 20 by 10 + 20. The dot
    // keeps its 4 by 4 and sits in the corner at (40 - 4, 30 - 4) without enlarging the chip.
    EXPECT_EQ(frame("capsule"), rect(0, 0, 40, 30));
    EXPECT_EQ(frame("dot"), rect(36, 26, 4, 4));
}

TEST_F(LayoutTest, LayeredStackAlignsOnItsGuides) {
    place(ZStack({.alignment = Alignment::bottomLeading()},
                 {Rectangle().frame(40, 30).identifier("back"), Text("ab").identifier("front")}));
    EXPECT_EQ(frame("back"), rect(0, 0, 40, 30));
    // Bottoms line up, so the text starts at 30 - 10.
    EXPECT_EQ(frame("front"), rect(0, 20, 10, 10));
}

TEST_F(LayoutTest, SafeAreaInsetTakesItsEdgeFirst) {
    place(Rectangle()
              .identifier("content")
              .safeAreaInset(Edge::top, Text("banner").frame({.maxWidth = infinity}).identifier("banner"))
              .frame(100, 80));
    EXPECT_EQ(frame("banner"), rect(0, 0, 100, 10));
    // The banner's one line takes 10 off the top, and the content gets the remaining 70 instead of
    // lying under it.
    EXPECT_EQ(frame("content"), rect(0, 10, 100, 70));
}

TEST_F(LayoutTest, DividerRunsAcrossItsStack) {
    place(VStack({.spacing = 0},
                 {Divider().identifier("across"),
                  HStack({.spacing = 0}, {Text("a"), Divider().identifier("upright"), Text("b")}).frame({.height = 10})})
              .frame({.width = 50, .alignment = Alignment::topLeading()}));
    // A divider is 1 thick and takes its direction from the stack around it: 50 across in the
    // vertical one, 10 down in the horizontal one.
    EXPECT_EQ(frame("across").size, (Size{50, 1}));
    EXPECT_EQ(frame("upright").size, (Size{1, 10}));
}

TEST_F(LayoutTest, AspectRatioFitsTheOffer) {
    place(Rectangle().aspectRatio(1).identifier("square").frame(80, 40));
    // The largest square in 80 by 40 has sides of 40, and the frame centres it at (80 - 40) / 2.
    EXPECT_EQ(frame("square"), rect(20, 0, 40, 40));
}

}  // namespace
}  // namespace tovira::kit::testing
