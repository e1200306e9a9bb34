/*
 * Checks where the dictation overlay's panel goes for a given focus, set of screens and mouse
 * position. The expected order is the caret, then a short field, then the bottom centre of the
 * screen under the mouse, then the primary screen. Origins are the panel's top left corner, while
 * the visible pill sits 18 points inside the panel, so expected values mix both measures.
 */
#include "ui/dictation/overlay_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovira {
namespace {

using kit::Point;
using kit::Rect;

// The primary screen with a 28-point top bar, and a second one to its right.
const std::vector<OverlayScreen> screens = {
    {{{0, 0}, {1920, 1080}}, {{0, 28}, {1920, 1052}}},
    {{{1920, 0}, {1280, 1024}}, {{1920, 0}, {1280, 1024}}},
};

FocusedText caretAt(double x, double y, double height = 18) { return {.caret = FocusedElement::Rect{x, y, 2, height}}; }

TEST(OverlayPlacementTest, Placements) {
    struct Case {
        const char* name;
        std::optional<FocusedText> focus;
        Point mouse;
        OverlayPlacement placement;
    };
    const auto below = OverlayAlignment::topLeading;
    const auto above = OverlayAlignment::bottomLeading;
    const auto centred = OverlayAlignment::bottom;
    // The bottom centre of each screen's visible frame.
    const OverlayPlacement primaryBottom{centred, {960 - 210, 1080 - 18 - 150}};
    // Half the panel's width of 420 is 210, and its height is 150. The panel ends 18 points above
    // the visible bottom, which gives the origin {2350, 856}.
    const OverlayPlacement secondaryBottom{centred, {1920 + 640 - 210, 1024 - 18 - 150}};
    // A caret at x 500 puts the panel at 476. Its bottom at 318 gives y 308, and with the inset of
    // 18 the pill starts at 326, 8 points lower. Above a caret whose top is 1011, the panel ends
    // at 1021 and the pill at 1003, again 8 points away. At the sides, the panel may pass the
    // visible edge by its inset: from -18 on the left to 1920 - 402 on the right.
    const std::vector<Case> cases = {
        {"caret with room below: the pill 8 points under it", caretAt(500, 300), {}, {below, {476, 308}}},
        {"caret bottom exactly 52 points above the visible bottom: below", caretAt(500, 1080 - 52 - 18), {},
         {below, {476, 1080 - 52 - 10}}},
        {"caret bottom 51 points above: above it", caretAt(500, 1080 - 51 - 18), {},
         {above, {476, 1011 + 10 - 150}}},
        {"caret at the right edge keeps the pill inside", caretAt(1915, 300), {}, {below, {1920 - 402, 308}}},
        {"caret at the left edge starts the pill at the visible edge", caretAt(3, 300), {}, {below, {-18, 308}}},
        {"a short field without caret anchors it", FocusedText{.field = FocusedElement::Rect{100, 200, 300, 159}}, {},
         {below, {76, 349}}},
        {"a tall field without caret goes under the mouse", FocusedText{.field = FocusedElement::Rect{100, 200, 300, 160}},
         {2000, 500}, secondaryBottom},
        {"the caret wins over the field", FocusedText{.field = FocusedElement::Rect{0, 0, 50, 50}, .caret = FocusedElement::Rect{500, 300, 2, 18}},
         {}, {below, {476, 308}}},
        {"no focus: the screen under the mouse", std::nullopt, {2000, 500}, secondaryBottom},
        {"a focus with nothing read: the screen under the mouse", FocusedText{}, {100, 100}, primaryBottom},
        {"a caret on the second screen stays there", caretAt(2500, 1000), {},
         {above, {2476, 1000 + 10 - 150}}},
        {"a caret on no screen falls back to the mouse", caretAt(5000, 300), {2000, 10}, secondaryBottom},
        {"a mouse on no screen falls back to the primary", std::nullopt, {-500, -500}, primaryBottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverlayPlacement placed = overlayPlacement(c.focus, screens, c.mouse);
        EXPECT_EQ(placed.alignment, c.placement.alignment);
        EXPECT_DOUBLE_EQ(placed.origin.x, c.placement.origin.x);
        EXPECT_DOUBLE_EQ(placed.origin.y, c.placement.origin.y);
    }
}

TEST(OverlayPlacementTest, NoScreensAtAll) {
    const OverlayPlacement placed = overlayPlacement(caretAt(500, 300), {}, {10, 10});
    // The same bottom-centre sum over an empty frame: 0 - 210 and 0 - 18 - 150. Neither the caret
    // nor the mouse matters without a screen.
    EXPECT_EQ(placed, (OverlayPlacement{OverlayAlignment::bottom, {-210, -168}}));
}

TEST(OverlayPlacementTest, TooNarrowAVisibleFrameLetsTheRightEdgeWin) {
    const std::vector<OverlayScreen> narrow = {{{{0, 0}, {300, 600}}, {{0, 0}, {300, 600}}}};
    const OverlayPlacement placed = overlayPlacement(caretAt(100, 100), narrow, {});
    // The left limit would be -18 and the right one -102; they can't both hold in 300 points, so
    // the order of clamping decides.
    EXPECT_DOUBLE_EQ(placed.origin.x, 300 - 402);
}

}  // namespace
}  // namespace tovira
