/*
 * Checks, over a table of window layouts, whether a set of rectangles together hides one fixed
 * rectangle completely. Overlaps are allowed, and a gap one unit wide is enough for the answer to
 * be no.
 */
#include "ui/qt/union_covers.h"

#include <gtest/gtest.h>

namespace tovira::qt {
namespace {

using kit::Rect;

// Origin, then size: it spans 100 to 900 across and 100 to 600 down.
const Rect mainWindow{{100, 100}, {800, 500}};

TEST(UnionCoversTest, CoversOnlyWhenNoPartIsLeft) {
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        bool covered;
    };
    // A width of 799 ends at 899 and leaves a strip one unit wide. The frame's hole spans 400 to
    // 600 across and 300 to 500 down; the filling window, 390 to 610 by 290 to 510, overlaps its
    // edges.
    const std::vector<Case> cases{
        {"nothing above", {}, false},
        {"one window exactly over it", {mainWindow}, true},
        {"one larger window", {{{0, 0}, {1400, 900}}}, true},
        {"one window a pixel short on the right", {{{100, 100}, {799, 500}}}, false},
        {"one window a pixel short at the bottom", {{{0, 0}, {1400, 599}}}, false},
        {"two halves side by side", {{{0, 0}, {500, 900}}, {{500, 0}, {900, 900}}}, true},
        {"two halves with a strip between", {{{0, 0}, {499, 900}}, {{500, 0}, {900, 900}}}, false},
        {"two overlapping halves", {{{0, 0}, {600, 900}}, {{400, 0}, {900, 900}}}, true},
        {"four quarters meeting in its middle",
         {{{0, 0}, {500, 350}}, {{500, 0}, {900, 350}}, {{0, 350}, {500, 550}}, {{500, 350}, {900, 550}}},
         true},
        {"four quarters missing one",
         {{{0, 0}, {500, 350}}, {{500, 0}, {900, 350}}, {{0, 350}, {500, 550}}},
         false},
        {"a frame of windows round a hole in its middle",
         {{{0, 0}, {1400, 300}}, {{0, 500}, {1400, 400}}, {{0, 0}, {400, 900}}, {{600, 0}, {800, 900}}},
         false},
        {"the hole filled", {{{0, 0}, {1400, 300}}, {{0, 500}, {1400, 400}}, {{0, 0}, {400, 900}},
                             {{600, 0}, {800, 900}}, {{390, 290}, {220, 220}}},
         true},
        {"windows beside it only", {{{0, 0}, {100, 900}}, {{900, 0}, {500, 900}}}, false},
        {"an empty window over it", {{{100, 100}, {0, 0}}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(unionCovers(c.rects, mainWindow), c.covered) << c.name;
}

}  // namespace
}  // namespace tovira::qt
