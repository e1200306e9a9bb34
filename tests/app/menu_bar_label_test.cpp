#include "app/menu_bar_label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "ui/style/menu_bar_mark_image.h"

namespace tovira {
namespace {

using Dictation = MenuBarLabel::Dictation;

TEST(MenuBarLabelTest, TheRecordingWinsThenTheDictation) {
    struct Row {
        bool recording;
        bool problem;
        Dictation dictation;
        std::optional<std::string> symbol;
        std::string label;
        // The tooltip keeps the running time, which the badge has no room for.
        std::string help;
    };
    const std::vector<Row> rows{
        {true, false, Dictation::listening, std::nullopt, "Йде запис, 0:59", "Йде запис, 0:59"},
        {true, true, Dictation::idle, std::nullopt, "Йде запис, є проблема", "Йде запис, є проблема · 0:59"},
        {false, true, Dictation::listening, "mic.fill", "Диктовка слухає", "Диктовка слухає"},
        {false, false, Dictation::recognizing, "ellipsis.bubble", "Диктовка розпізнає", "Диктовка розпізнає"},
        {false, false, Dictation::idle, std::nullopt, "Tovira", "Tovira"},
    };
    for (const Row& row : rows) {
        const MenuBarLabel label = MenuBarLabel::choose(row.recording, 59, row.problem, row.dictation);
        EXPECT_EQ(label.symbol, row.symbol) << row.label;
        EXPECT_EQ(label.image.has_value(), !row.symbol) << row.label;
        EXPECT_EQ(label.accessibilityLabel, row.label);
        EXPECT_EQ(label.help, row.help);
    }
    EXPECT_EQ(MenuBarLabel::choose(false, 0, false, Dictation::idle).image->size, menuBarMarkImage().size);
}

// The filled rectangles of the badge, in its top-left coordinates.
std::vector<kit::Rect> fills(const TemplateImage& image) {
    std::vector<kit::Rect> rects;
    for (const kit::DrawCommand& command : image.drawing.commands) {
        if (const auto* fill = std::get_if<kit::draw::Fill>(&command)) rects.push_back(fill->path.bounds());
    }
    return rects;
}

// A tray draws its icon 22 to 24 pixels square: the badge is that square,
// and its bars or its warning mark fill most of it.
TEST(RecordingBadgeTest, TheBadgeFillsATraySlot) {
    const TemplateImage bars = recordingBadge(false);
    EXPECT_EQ(bars.size, menuBarMarkImage().size);
    const std::vector<kit::Rect> rects = fills(bars);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0], (kit::Rect{0, 0, 18, 18}));
    EXPECT_DOUBLE_EQ(std::get<kit::draw::Fill>(bars.drawing.commands.front()).paint.color.alpha, 0.16);
    double top = 18, bottom = 0, left = 18, right = 0;
    for (std::size_t i = 1; i < rects.size(); ++i) {
        top = std::min(top, rects[i].minY()), bottom = std::max(bottom, rects[i].maxY());
        left = std::min(left, rects[i].minX()), right = std::max(right, rects[i].maxX());
        EXPECT_DOUBLE_EQ(std::get<kit::draw::Fill>(bars.drawing.commands[i]).paint.color.alpha, 1);
    }
    // Two thirds of the square and more, and centred in it.
    EXPECT_GE(bottom - top, 12);
    EXPECT_GE(right - left, 12);
    EXPECT_DOUBLE_EQ(top, 18 - bottom);
    EXPECT_DOUBLE_EQ(left, 18 - right);
    // The middle bar stands tallest, as on the badge.
    EXPECT_GT(rects[2].height(), rects[1].height());
    EXPECT_GT(rects[2].height(), rects[3].height());

    const TemplateImage problem = recordingBadge(true);
    EXPECT_EQ(problem.size, bars.size);
    EXPECT_EQ(fills(problem).size(), 1u);
    const kit::draw::Image* mark = nullptr;
    for (const kit::DrawCommand& command : problem.drawing.commands) {
        if (const auto* image = std::get_if<kit::draw::Image>(&command)) mark = image;
        EXPECT_FALSE(std::holds_alternative<kit::draw::Text>(command)) << "a timer too small to read";
    }
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->name, "exclamationmark.triangle.fill");
    EXPECT_GE(mark->rect.width(), 12);
    EXPECT_GE(mark->rect.height(), 12);
}

}  // namespace
}  // namespace tovira
