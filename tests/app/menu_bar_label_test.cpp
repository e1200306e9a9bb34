#include "app/menu_bar_label.h"

#include <gtest/gtest.h>

#include <variant>

#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/style/menu_bar_mark_image.h"

namespace tovira {
namespace {

using Dictation = MenuBarLabel::Dictation;

const kit::FixedWidthTextMeasurer measurer;

TEST(MenuBarLabelTest, TheRecordingWinsThenTheDictation) {
    struct Row {
        bool recording;
        bool problem;
        Dictation dictation;
        std::optional<std::string> symbol;
        std::string label;
    };
    const std::vector<Row> rows{
        {true, false, Dictation::listening, std::nullopt, "Йде запис, 0:59"},
        {true, true, Dictation::idle, std::nullopt, "Йде запис, є проблема"},
        {false, true, Dictation::listening, "mic.fill", "Диктовка слухає"},
        {false, false, Dictation::recognizing, "ellipsis.bubble", "Диктовка розпізнає"},
        {false, false, Dictation::idle, std::nullopt, "Tovira"},
    };
    for (const Row& row : rows) {
        const MenuBarLabel label = MenuBarLabel::choose(row.recording, 59, row.problem, row.dictation, measurer);
        EXPECT_EQ(label.symbol, row.symbol) << row.label;
        EXPECT_EQ(label.image.has_value(), !row.symbol) << row.label;
        EXPECT_EQ(label.accessibilityLabel, row.label);
    }
    EXPECT_EQ(MenuBarLabel::choose(false, 0, false, Dictation::idle, measurer).image->size, menuBarMarkImage().size);
}

// The filled rectangles of the badge, in its top-left coordinates.
std::vector<kit::Rect> fills(const TemplateImage& image) {
    std::vector<kit::Rect> rects;
    for (const kit::DrawCommand& command : image.drawing.commands) {
        if (const auto* fill = std::get_if<kit::draw::Fill>(&command)) rects.push_back(fill->path.bounds());
    }
    return rects;
}

TEST(RecordingBadgeTest, BarsTextAndWidthFollowTheElapsedText) {
    const TemplateImage short_ = recordingBadge("0:59", false, measurer);
    const double textWidth = measurer.width("0:59", kit::Font::system(12, kit::Font::semibold), true);
    EXPECT_EQ(short_.size, (kit::Size{std::ceil(textWidth + 34), 18}));
    EXPECT_EQ(fills(short_), (std::vector<kit::Rect>{{0, 0, short_.size.width, 18},
                                                      {8, 5.5, 3, 7},
                                                      {13, 3, 3, 12},
                                                      {18, 4.5, 3, 9}}));
    const TemplateImage hour = recordingBadge("1:00:00", false, measurer);
    EXPECT_GT(hour.size.width, short_.size.width);

    const TemplateImage problem = recordingBadge("0:59", true, measurer);
    EXPECT_EQ(fills(problem).size(), 1u);
    const kit::draw::Image* mark = nullptr;
    const kit::draw::Text* text = nullptr;
    for (const kit::DrawCommand& command : problem.drawing.commands) {
        if (const auto* image = std::get_if<kit::draw::Image>(&command)) mark = image;
        if (const auto* drawn = std::get_if<kit::draw::Text>(&command)) text = drawn;
    }
    ASSERT_TRUE(mark && text);
    EXPECT_EQ(mark->name, "exclamationmark.triangle.fill");
    EXPECT_EQ(mark->rect, (kit::Rect{7, 3.5, 14, 11}));
    EXPECT_EQ(text->text, "0:59");
    EXPECT_EQ(text->origin.x, 26);
    // Centred on the badge's height: as much room above the glyphs as below.
    const kit::FontMetrics metrics = measurer.metrics(text->font);
    EXPECT_DOUBLE_EQ(text->origin.y - metrics.ascent, 18 - (text->origin.y + metrics.descent));
    // The pill behind everything is faint, the rest solid.
    EXPECT_DOUBLE_EQ(std::get<kit::draw::Fill>(problem.drawing.commands.front()).paint.color.alpha, 0.16);
}

}  // namespace
}  // namespace tovira
