#include "app/menu_bar_label.h"

#include <cmath>

#include "records/time_text.h"
#include "ui/style/menu_bar_mark_image.h"

namespace tovira {

using namespace kit;

namespace {

constexpr double badgeHeight = 18;
const Font badgeFont = Font::system(12, Font::semibold);

ResolvedPaint black(double opacity = 1) { return {.kind = ResolvedPaint::Kind::color, .color = Rgba{0, 0, 0, opacity}}; }

// The badge's rectangles are given from its bottom edge up, as the pill's
// fixed level bars are centred on its middle height: flipped to the
// drawing's top-left origin here.
Rect fromBottom(double x, double y, double width, double height) {
    return {x, badgeHeight - y - height, width, height};
}

}  // namespace

TemplateImage recordingBadge(const std::string& elapsedText, bool hasProblem, const TextMeasurer& measurer) {
    const double textWidth = measurer.width(elapsedText, badgeFont, true);
    const FontMetrics metrics = measurer.metrics(badgeFont);
    const double textHeight = metrics.ascent + metrics.descent;
    TemplateImage image{.size = {std::ceil(textWidth + 26 + 8), badgeHeight}};
    auto& commands = image.drawing.commands;

    commands.push_back(draw::Fill{Path::roundedRect({0, 0, image.size.width, badgeHeight}, 5), black(0.16)});
    if (hasProblem) {
        commands.push_back(draw::Image{.name = "exclamationmark.triangle.fill",
                                       .rect = fromBottom(7, 3.5, 14, 11),
                                       .color = {0, 0, 0, 1},
                                       .font = Font::system(10, Font::bold)});
    } else {
        for (const Rect& bar : {fromBottom(8, 5.5, 3, 7), fromBottom(13, 3, 3, 12), fromBottom(18, 4.5, 3, 9)}) {
            commands.push_back(draw::Fill{Path::roundedRect(bar, 1.5), black()});
        }
    }
    const double top = (badgeHeight - textHeight) / 2;
    commands.push_back(draw::Text{.text = elapsedText,
                                  .font = badgeFont,
                                  .color = {0, 0, 0, 1},
                                  .origin = {26, top + metrics.ascent},
                                  .width = textWidth,
                                  .monospacedDigits = true});
    return image;
}

MenuBarLabel MenuBarLabel::choose(bool isRecording, std::int64_t elapsed, bool hasProblem, Dictation dictation,
                                  const TextMeasurer& measurer) {
    if (isRecording) {
        const std::string text = timeText(double(elapsed));
        return {.image = recordingBadge(text, hasProblem, measurer),
                .accessibilityLabel = hasProblem ? "Йде запис, є проблема" : "Йде запис, " + text};
    }
    if (dictation == Dictation::listening) return {.symbol = "mic.fill", .accessibilityLabel = "Диктовка слухає"};
    if (dictation == Dictation::recognizing) {
        return {.symbol = "ellipsis.bubble", .accessibilityLabel = "Диктовка розпізнає"};
    }
    return {.image = menuBarMarkImage(), .accessibilityLabel = "Tovira"};
}

}  // namespace tovira
