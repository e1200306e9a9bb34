#include "ui/kit/text_selection.h"

#include <cmath>
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace tovira::kit::testing {
namespace {

// Every character is 5 wide and a line 10 high at size 10.
TextStyle smallStyle() {
    TextStyle style;
    style.font = Font::system(10);
    return style;
}

// Lays text out and wraps it for hit testing with the same style and measurer, so that points and
// offsets agree with the lines. Without a width the text is as wide as its longest line.
SelectableText laidOut(const std::string& text, std::optional<double> width = std::nullopt,
                       TextStyle style = smallStyle()) {
    // Static so that it outlives the SelectableText returned, whatever that keeps of it.
    static const FixedWidthTextMeasurer measurer;
    auto layout = std::make_shared<const TextLayout>(layoutText({TextRun{text}}, style, width, std::nullopt, measurer));
    return SelectableText(layout, style, width.value_or(layout->size.width), measurer);
}

// Ranges are half open, in bytes: start is included, end is not.
std::string cut(const std::string& text, TextRange range) { return text.substr(range.start, range.end - range.start); }

// The laid-out text knows which stretch of the text each line and piece
// stands for, also where wrapping drops spaces and truncation hides text.
TEST(TextLayoutStretches, LinesAndPiecesNameWhatTheyShow) {
    const FixedWidthTextMeasurer measurer;
    const TextLayout wrapped = layoutText({TextRun{"aaa bbb ccc\n\ndd"}}, smallStyle(), 40, std::nullopt, measurer);
    ASSERT_EQ(wrapped.lines.size(), 4u);
    // Line one ends at 7, before the space the wrap dropped, and line two starts at 8, after it.
    // The blank line is the empty range at 12, between the two line breaks at 11 and 12.
    const std::vector<std::pair<std::size_t, std::size_t>> lines{{0, 7}, {8, 11}, {12, 12}, {13, 15}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(wrapped.lines[i].start, lines[i].first) << "line " << i;
        EXPECT_EQ(wrapped.lines[i].end, lines[i].second) << "line " << i;
    }
    EXPECT_EQ(*wrapped.text, "aaa bbb ccc\n\ndd");

    TextStyle oneLine = smallStyle();
    oneLine.lineLimit = 1;
    const TextLayout cutAtEnd = layoutText({TextRun{"aaa bbb ccc"}}, oneLine, 40, std::nullopt, measurer);
    ASSERT_EQ(cutAtEnd.lines.size(), 1u);
    // The piece covers all 11 bytes in two spans: 0 to 7 is shown, and 7 to 11 is hidden behind
    // the ellipsis.
    const TextPiece& piece = cutAtEnd.lines[0].pieces.front();
    EXPECT_EQ(piece.text, "aaa bbb\u2026");
    EXPECT_EQ(piece.end, 11u) << "the ellipsis stands for the rest of the text";
    ASSERT_EQ(piece.spans.size(), 2u);
    EXPECT_FALSE(piece.spans[1].isShown);
    EXPECT_EQ(piece.spans[1].start, 7u);

    oneLine.truncation = TruncationMode::middle;
    const TextLayout cutInside = layoutText({TextRun{"abcdefghij"}}, oneLine, 30, std::nullopt, measurer);
    const TextPiece& middle = cutInside.lines[0].pieces.front();
    EXPECT_EQ(middle.text, "abc\u2026ij");
    EXPECT_EQ(middle.width, 30) << "the parts add up to the width of the whole";
    // "abc" is 0 to 3, the ellipsis stands for 3 to 8, and "ij" is 8 to 10, so the spans cover the
    // text without a gap.
    ASSERT_EQ(middle.spans.size(), 3u);
    EXPECT_EQ(middle.spans[1].start, 3u);
    EXPECT_EQ(middle.spans[1].end, 8u);
}

struct WordCase {
    const char* name;
    std::string text;
    // Counted in bytes, where a Cyrillic letter takes two, so the cases work it out from the size
    // of the text before it.
    std::size_t offset;
    std::string word;
};
void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

class WordRangeTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordRangeTest, TakesTheWordAroundTheCharacter) {
    const WordCase& c = GetParam();
    EXPECT_EQ(cut(c.text, wordRange(c.text, c.offset)), c.word);
}

// The first case points at byte 14 + 2 = 16, the second letter of the word. A comma or an
// apostrophe belongs to a word when it stands inside one, as in "3,5", but is taken alone after
// "Привіт". A run of spaces is taken whole, and an offset past the end falls back to the last
// word.
INSTANTIATE_TEST_SUITE_P(
    Words, WordRangeTest,
    ::testing::Values(WordCase{"aWord", "Привіт, світе", std::string("Привіт, ").size() + 2, "світе"},
                      WordCase{"theFirstCharacter", "Привіт, світе", 0, "Привіт"},
                      WordCase{"punctuationAlone", "Привіт, світе", std::string("Привіт").size(), ","},
                      WordCase{"aRunOfSpaces", "так   ні", std::string("так").size() + 1, "   "},
                      WordCase{"anApostropheInside", "ще п’ять хвилин", std::string("ще п").size(), "п’ять"},
                      WordCase{"aDecimalNumber", "до 3,5 ГБ", std::string("до ").size(), "3,5"},
                      WordCase{"pastTheEnd", "кінець", 100, "кінець"}));

TEST(ParagraphRange, EndsAtTheLineBreaksAround) {
    const std::string text = "перший рядок\nдругий рядок\r\nтретій";
    // Byte 3 lies inside the second letter, and the range still starts and ends on whole
    // characters.
    EXPECT_EQ(cut(text, paragraphRange(text, 3)), "перший рядок");
    // The break after this paragraph is two bytes, \r\n, and neither may end up in the range.
    EXPECT_EQ(cut(text, paragraphRange(text, text.find("другий") + 4)), "другий рядок");
    EXPECT_EQ(cut(text, paragraphRange(text, text.size())), "третій");
}

// A character made of several code points (a letter and a combining mark,
// an emoji joined from several) is never split.
TEST(SelectableTextClusters, OffsetsStayAtCharacterBoundaries) {
    const std::string decomposed = "и\u0306";  // й as и and a combining breve
    // Three emoji of 4 bytes and two joiners of 3 make 18 bytes that count as one character.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string text = "З" + decomposed + "о " + family + "!";
    const SelectableText laid = laidOut(text);
    std::vector<std::size_t> boundaries{0};
    // The boundaries come out as 0, 2, 6, 8, 9, 27 and 28: the letter with its breve takes 4 bytes
    // and the family 18.
    for (std::size_t end : characterEnds(text)) boundaries.push_back(end);
    ASSERT_EQ(boundaries.size(), 7u) << "six characters";
    // Six characters of 5 make 30, so half steps cover the whole width, character edges and
    // middles included.
    for (double x = 0; x <= 30; x += 0.5) {
        const std::size_t caret = laid.hit({x, 5}).caret;
        EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), caret), boundaries.end()) << "at x " << x;
    }
    // й spans 5 to 10 with its middle at 7.5, so 7 goes to the boundary before it and 9 to the one
    // after. The caret is the nearest boundary, whereas character is the start of the one under
    // the point.
    EXPECT_EQ(laid.hit({7, 5}).caret, boundaries[1]);
    EXPECT_EQ(laid.hit({9, 5}).caret, boundaries[2]) << "past the middle of й, after its mark";
    EXPECT_EQ(laid.hit({21, 5}).character, boundaries[4]) << "on the emoji";
    EXPECT_EQ(nextCharacter(text, boundaries[1]), boundaries[2]);
    EXPECT_EQ(previousCharacter(text, boundaries[5]), boundaries[4]);
}

TEST(SelectableTextGeometry, HitsLinesAndDrawsOneRectALine) {
    TextStyle style = smallStyle();
    style.lineSpacing = 4;
    const SelectableText laid = laidOut("aaa bbb ccc", 40, style);  // "aaa bbb" and "ccc", 14 apart
    // 12 / 5 = 2.4, which rounds to the caret after two characters. On the second line the same x
    // gives 8 + 2 = 10.
    EXPECT_EQ(laid.hit({12, 3}).caret, 2u);
    // The spacing runs from y 10 to 14 and is shared at 12, so no point between two lines goes
    // without a line.
    EXPECT_EQ(laid.hit({12, 11.5}).caret, 2u) << "the upper half of the spacing is the line above's";
    EXPECT_EQ(laid.hit({12, 12.5}).caret, 10u);
    EXPECT_EQ(laid.hit({99, 99}).caret, 11u);
    EXPECT_EQ(laid.hit({99, 3}).caret, 7u) << "past a wrapped line's end: before the space it dropped";
    // Offset 9 is one character into "ccc", which starts at 8, and the second line's top is 10 + 4
    // = 14.
    EXPECT_EQ(laid.caret(9), (Rect{{5, 14}, {0, 10}}));

    // The first rectangle reaches down to 12 and the second starts there, so a highlight over
    // wrapped lines shows no gap.
    const std::vector<Rect> rects = laid.rects({4, 9});  // "bbb ", and "c" on the next line
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].minX(), 20);
    EXPECT_EQ(rects[0].minY(), 0);
    EXPECT_EQ(rects[0].maxY(), 12) << "half the spacing below";
    EXPECT_GT(rects[0].maxX(), 35) << "the line break it runs over shows at the line's end";
    EXPECT_EQ(rects[1], (Rect{{0, 12}, {5, 12}}));
}

// Room for 10 characters leaves "/home", the ellipsis from 25 to 30, and "ings". The ellipsis
// stands for bytes 5 to 15, and a point on it gives one end of that stretch or the other, never an
// offset inside it.
TEST(SelectableTextGeometry, AHiddenStretchIsPointedAtAsAWhole) {
    TextStyle style = smallStyle();
    style.lineLimit = 1;
    style.truncation = TruncationMode::middle;
    const std::string path = "/home/user/Meetings";
    const SelectableText laid = laidOut(path, 50, style);  // "/home…ings"
    EXPECT_EQ(laid.hit({0, 5}).caret, 0u);
    EXPECT_EQ(laid.hit({50, 5}).caret, path.size());
    EXPECT_EQ(laid.hit({24, 5}).caret, 5u) << "before the ellipsis: the end of what shows before it";
    // 29 is past the ellipsis's middle at 27.5, so the caret goes to 19 - 4 = 15.
    EXPECT_EQ(laid.hit({29, 5}).caret, path.size() - 4) << "after it: where the rest shows again";
}

// A run of two texts one above the other, the second indented.
struct TwoTexts {
    SelectableText first = laidOut("one two");
    SelectableText second = laidOut("three\nfour");
    // Pairs each text with an id and a rectangle. Points given to the selection are in the same
    // space as these rectangles, so inside the second text 10 comes off x and 20 off y.
    std::vector<RunText> run() const {
        return {{1, {{0, 0}, {35, 10}}, first}, {2, {{10, 20}, {25, 20}}, second}};
    }
};

TEST(TextSelectionModel, PressDragAndCopy) {
    const TwoTexts texts;
    const auto run = texts.run();
    TextSelection selection;
    // 21 / 5 = 4.2 puts the anchor at 4, just before "two". The later drags all measure from
    // there.
    selection.press(7, run, {21, 5}, 1, false);
    EXPECT_TRUE(selection.isEmpty()) << "a click leaves a caret";
    // In the second text the point becomes (11, 5), two characters into "three".
    selection.drag(run, {21, 25});
    EXPECT_EQ(selection.text(run), "two\nth") << "into the next text, a line break between";
    selection.drag(run, {1, 5});
    EXPECT_EQ(selection.text(run), "one ") << "back before the anchor";
    selection.drag(run, {40, 99});
    EXPECT_EQ(selection.text(run), "two\nthree\nfour") << "below the run: to its end";
    // The same selection split by text, each range in that text's own offsets; the second covers
    // all of "three\nfour", 10 bytes.
    EXPECT_EQ(selection.rangeIn(run, 0), (TextRange{4, 7}));
    EXPECT_EQ(selection.rangeIn(run, 1), (TextRange{0, 10}));

    // The press with true keeps the anchor at 4, and x 40 lies past the first text's end, so the
    // focus goes to 7.
    selection.press(7, run, {40, 5}, 1, true);
    EXPECT_EQ(selection.text(run), "two") << "Shift and a click move the focus, the anchor stays";
}

TEST(TextSelectionModel, WordsAndParagraphsAndTheirDrags) {
    const TwoTexts texts;
    const auto run = texts.run();
    TextSelection selection;
    // 27 / 5 = 5.4 is on the w of "two", and the second click widens the selection to the whole
    // word.
    selection.press(7, run, {27, 5}, 2, false);
    EXPECT_EQ(selection.text(run), "two");
    selection.drag(run, {17, 25});
    EXPECT_EQ(selection.text(run), "two\nthree") << "a double click's drag takes whole words";
    // The focus is now before the word first clicked, so the selection has to reach from the start
    // of "one" to the far end of "two".
    selection.drag(run, {2, 5});
    EXPECT_EQ(selection.text(run), "one two") << "backwards, the first word stays whole";
    // In the second text the point becomes (2, 15), on its second line, and three clicks take that
    // line's paragraph.
    selection.press(7, run, {12, 35}, 3, false);
    EXPECT_EQ(selection.text(run), "four");
}

TEST(TextSelectionModel, ShiftAndArrowsMoveTheFocus) {
    const TwoTexts texts;
    const auto run = texts.run();
    TextSelection selection;
    selection.press(7, run, {35, 5}, 1, false);  // after "one two"
    EXPECT_TRUE(selection.extend(run, MoveDirection::left));
    EXPECT_EQ(selection.text(run), "o");
    // The first step right goes back to 7, where the selection is empty; the second crosses to
    // offset 0 of the next text, with only the break between the texts selected.
    EXPECT_TRUE(selection.extend(run, MoveDirection::right));
    EXPECT_TRUE(selection.extend(run, MoveDirection::right));
    EXPECT_EQ(selection.text(run), "\n") << "into the next text";
    EXPECT_TRUE(selection.extend(run, MoveDirection::down));
    // A position is a text's id and a byte offset in it: from the start of "three", one line down
    // is 6, the start of "four".
    EXPECT_EQ(selection.focus(), (TextSelection::Position{2, 6}));
    // With no line below, down goes to the end of the text. The next one cannot move the focus and
    // returns false.
    EXPECT_TRUE(selection.extend(run, MoveDirection::down));
    EXPECT_FALSE(selection.extend(run, MoveDirection::down)) << "at the end of the run";
    EXPECT_EQ(selection.text(run), "\nthree\nfour");
    selection.selectAll(7, run);
    EXPECT_EQ(selection.text(run), "one two\nthree\nfour");
}

// Both \r\n and a lone \r are copied as a single \n, matching the three lines shown.
TEST(TextSelectionModel, CopiesLineBreaksAsTheTextShowsThem) {
    const SelectableText crlf = laidOut("a\r\nb\rc");
    const std::vector<RunText> run{{1, {{0, 0}, {5, 30}}, crlf}};
    TextSelection selection;
    selection.selectAll(1, run);
    EXPECT_EQ(selection.text(run), "a\nb\nc");
}

// In a window.
class TreeSelectionTest : public KitTest {
protected:
    View selectable(const std::string& text, const std::string& id) {
        // The small font keeps to the widths that at() reckons with.
        return Text(text).font(small()).textSelection(true).identifier(id);
    }
    // One gesture with the button held; clicks is the click count of the press, so 2 selects by
    // words and 3 by paragraphs.
    void drag(Point from, Point to, int clicks = 1) {
        tree->pointerDown(from, PointerButton::primary, clicks);
        tree->pointerMove(to);
        tree->pointerUp(to);
    }
    // A point on the text `id`, `characters` across and `line` down.
    Point at(const std::string& id, double characters, int line = 0) {
        const Rect f = frame(id);
        return {f.minX() + characters * 5, f.minY() + 5 + line * 10};
    }
    std::vector<std::string> log;
};

TEST_F(TreeSelectionTest, ADragSelectsAndAClickElsewhereClears) {
    int settled = 0;
    show([&] {
        return VStack({selectable("hello world", "text"),
                       Button(Text("ok"), [this] { log.push_back("ok"); }).identifier("ok")});
    });
    // Held in a variable so the connection lasts through the test.
    Connection counted = tree->selectionChanged.connect([&] { ++settled; });
    EXPECT_TRUE(tree->isSelectableText(at("text", 3)));
    // 6.2 characters rounds to the boundary before "world"; 11 is the end of the text.
    drag(at("text", 6.2), at("text", 11));
    EXPECT_EQ(tree->selectedText(), "world");
    // The notice comes once for the whole gesture, not for each pointer event in it.
    EXPECT_EQ(settled, 1);

    // Drawn: the highlight behind the word, the word again in the selected colour over it.
    const auto& commands = tree->draw().commands;
    const Rect text = frame("text");
    const Rgba highlight = Color::selectedTextBackground().resolved(ColorScheme::light);
    bool highlighted = false;
    bool redrawn = false;
    for (const DrawCommand& command : commands) {
        if (const auto* fill = std::get_if<draw::Fill>(&command); fill && fill->paint.color == highlight) {
            // "world" starts after 6 characters, 6 × 5 = 30, and is 5 × 5 = 25 wide.
            highlighted = highlighted || fill->path.bounds() == Rect{{text.minX() + 30, text.minY()}, {25, 10}};
        }
        // The command carries the text's full string, not just the selected word, so that is what
        // the comparison looks for.
        if (const auto* drawn = std::get_if<draw::Text>(&command); drawn && drawn->color == Rgba{1, 1, 1, 1}) {
            redrawn = redrawn || drawn->text == "hello world";
        }
    }
    EXPECT_TRUE(highlighted);
    EXPECT_TRUE(redrawn);

    tree->click(frame("ok").origin + Point{2, 2});
    EXPECT_EQ(log, std::vector<std::string>{"ok"}) << "a control beside the text still takes its click";
    EXPECT_EQ(tree->selectedText(), std::nullopt);

    drag({text.minX() - 20, text.midY()}, at("text", 5));
    EXPECT_EQ(tree->selectedText(), std::nullopt) << "a drag from outside the text selects nothing";
}

// The pointer is reported by whole pixels; a text set against a trailing
// edge begins partway into one, and its first letter is drawn into that
// pixel's remaining part.
TEST_F(TreeSelectionTest, APressOnThePixelATextBeginsInIsOnIt) {
    show([&] { return selectable("hello world", "text").padding(Edges::leading, 20.4); });
    const Rect text = frame("text");
    // Rounds down to the pixel the text's left edge falls in, the position a pointer on that pixel
    // reports.
    const double pixel = std::floor(text.minX());
    // Makes sure the case is the intended one, with more than half of the pixel lying before the
    // text.
    ASSERT_GT(text.minX() - pixel, 0.5);
    EXPECT_TRUE(tree->isSelectableText({pixel, text.midY()}));
    drag({pixel, text.midY()}, {text.maxX() + 1, text.midY()});
    EXPECT_EQ(tree->selectedText(), "hello world");
    EXPECT_FALSE(tree->isSelectableText({pixel - 1, text.midY()})) << "the pixel before it is not";
}

TEST_F(TreeSelectionTest, AGroupReadsAsOneBlockAndTextsAloneDoNot) {
    show([&] {
        return VStack({VStack({selectable("first", "a"), selectable("second", "b")}).textSelectionGroup(),
                       selectable("third", "c")});
    });
    // The group joins its texts with a line break and lets a drag cross from one to the other.
    drag(at("a", 2), at("b", 3));
    EXPECT_EQ(tree->selectedText(), "rst\nsec");
    // "third" lies outside the group, so a drag that started inside runs to the end of "second"
    // and no further.
    drag(at("b", 2), at("c", 3));
    EXPECT_EQ(tree->selectedText(), "cond") << "the drag stops at the end of its block";
    // Given a point, selectAll takes the block under it; without one, further down, it takes the
    // block pressed last.
    ASSERT_TRUE(tree->selectAll(at("a", 1)));
    EXPECT_EQ(tree->selectedText(), "first\nsecond");
    tree->click(at("c", 1));
    ASSERT_TRUE(tree->selectAll());
    EXPECT_EQ(tree->selectedText(), "third") << "select all takes the block clicked last";
}

TEST_F(TreeSelectionTest, ClicksTakeWordsAndParagraphs) {
    show([&] { return selectable("один два\nтри чотири", "text"); });
    // at() counts characters, not bytes: 6 across is inside "два", which starts after "один " at
    // 5.
    tree->pointerDown(at("text", 6), PointerButton::primary, 2);
    tree->pointerUp(at("text", 6));
    EXPECT_EQ(tree->selectedText(), "два");
    tree->pointerDown(at("text", 1, 1), PointerButton::primary, 3);
    tree->pointerUp(at("text", 1, 1));
    EXPECT_EQ(tree->selectedText(), "три чотири");
    // The triple click left the anchor at the start of "три", so the new range runs back from
    // there to the start of the text, line break included.
    tree->pointerDown(at("text", 0.2), PointerButton::primary, 1, Modifiers::shift);
    tree->pointerUp(at("text", 0.2));
    EXPECT_EQ(tree->selectedText(), "один два\n") << "Shift and a click extend from the anchor";
    // The arrow moves the focus, now at the start, one character right, which shortens the
    // selection from the front.
    EXPECT_TRUE(tree->keyPress({KeyCode::rightArrow, {}, Modifiers::shift}));
    EXPECT_EQ(tree->selectedText(), "дин два\n");
}

TEST_F(TreeSelectionTest, APressOnATextTakesTheKeyboardFromAField) {
    std::string typed;
    show([&] {
        return VStack({TextField("Пошук", Binding<std::string>([&] { return typed; }, [&](const std::string& t) { typed = t; }))
                           .identifier("field"),
                       selectable("text", "text")});
    });
    tree->click(frame("field").origin + Point{3, 3});
    // Without focus in the field first, the check after the click would pass for nothing.
    ASSERT_TRUE(tree->focused());
    tree->click(at("text", 1));
    EXPECT_FALSE(tree->focused()) << "else its editor takes the keys back";
}

TEST_F(TreeSelectionTest, AControlAroundATextKeepsItsClicks) {
    show([&] { return Button(selectable("label", "text"), [this] { log.push_back("pressed"); }); });
    // The drag stays inside the button, so its release counts as a press, and the text within
    // gives up its own selection.
    drag(at("text", 1), at("text", 4));
    EXPECT_EQ(log, std::vector<std::string>{"pressed"});
    EXPECT_EQ(tree->selectedText(), std::nullopt);
}

TEST_F(TreeSelectionTest, ALazyRowKeepsItsSelectionWhileScrolledAway) {
    show([&] {
        return ScrollView(LazyVStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, 200,
                                     [](std::size_t i) { return Key(static_cast<std::int64_t>(i)); },
                                     [this](std::size_t i) {
                                         return selectable("line " + std::to_string(i), "row" + std::to_string(i));
                                     }))
            .identifier("scroll");
    }, {200, 100});
    const Rect scroll = frame("scroll");
    // Dragged below the list, the selection runs on and the list follows.
    const Rect before = frame("row2");
    tree->pointerDown(at("row2", 0));
    // Each row is a block of its own, so a point below the list selects to the end of row 2 and
    // does not take in the rows after it.
    tree->pointerMove({scroll.midX(), scroll.maxY() + 20});
    tree->pointerUp({scroll.midX(), scroll.maxY() + 20});
    EXPECT_LT(frame("row2").minY(), before.minY());
    EXPECT_EQ(tree->selectedText(), "line 2");
    // The list has moved, and at() finds the row's new place before the drag begins.
    drag(at("row2", 0), at("row2", 4));
    EXPECT_EQ(tree->selectedText(), "line");
    // 1000 down is a hundred rows of 10 in a list 2000 high, far enough for the lazy list to drop
    // row 2. The selected text must still be answered with no element there to read it from.
    ASSERT_TRUE(tree->scroll({scroll.midX(), scroll.midY()}, 0, 1000));
    tree->draw();
    EXPECT_FALSE(tree->find(Query::identifier("row2"))) << "the row is no longer built";
    EXPECT_EQ(tree->selectedText(), "line");
    // The same distance back builds the row anew, and it has to be matched to the selection that
    // was kept.
    ASSERT_TRUE(tree->scroll({scroll.midX(), scroll.midY()}, 0, -1000));
    tree->draw();
    EXPECT_EQ(tree->selectedText(), "line") << "and it is still selected when it comes back";
}

TEST_F(TreeSelectionTest, AChangedTextOrOneThatWentLosesItsSelection) {
    std::string shown = "before";
    bool present = true;
    show([&] {
        return VStack({present ? selectable(shown, "text") : View(Text("other").font(small())), Text("x")});
    });
    drag(at("text", 0), at("text", 3));
    EXPECT_EQ(tree->selectedText(), "bef");
    shown = "after";
    // No update follows, so selectedText itself has to answer for the new content and not for the
    // old text.
    tree->setNeedsBuild();
    EXPECT_EQ(tree->selectedText(), std::nullopt);

    drag(at("text", 0), at("text", 3));
    EXPECT_EQ(tree->selectedText(), "aft");
    // A plain text takes the place of the selectable one, so the selection has nothing left to
    // belong to.
    present = false;
    tree->setNeedsBuild();
    EXPECT_EQ(tree->selectedText(), std::nullopt);
}

TEST_F(TreeSelectionTest, AShortenedPathCopiesWhole) {
    const std::string path = "/home/user/.local/share/Tovira/Meetings";
    show([&] {
        return Text(path)
            .font(small())
            .lineLimit(1)
            .truncationMode(TruncationMode::middle)
            .textSelection(true)
            .identifier("path")
            .frame({.width = 100});
    });
    // Makes sure the path really is cut: it has 39 characters, 195 wide, in a frame of 100.
    EXPECT_NE(find(Query::identifier("path")).frame().width(), path.size() * 5.0);
    const Rect f = frame("path");
    // From edge to edge the drag passes over the ellipsis, and the copy must hold the stretch it
    // hides, with no ellipsis in it.
    drag({f.minX(), f.midY()}, {f.maxX(), f.midY()});
    EXPECT_EQ(tree->selectedText(), path);
}

}  // namespace
}  // namespace tovira::kit::testing
