#include "app/menu_bar_label.h"

#include "records/time_text.h"
#include "ui/style/menu_bar_mark_image.h"

namespace tovira {

using namespace kit;

namespace {

// The side of the tray's icons, as the application's mark's.
constexpr double badgeSide = 18;

ResolvedPaint black(double opacity = 1) { return {.kind = ResolvedPaint::Kind::color, .color = Rgba{0, 0, 0, opacity}}; }

}  // namespace

TemplateImage recordingBadge(bool hasProblem) {
    TemplateImage image{.size = {badgeSide, badgeSide}};
    auto& commands = image.drawing.commands;

    commands.push_back(draw::Fill{Path::roundedRect({0, 0, badgeSide, badgeSide}, 5), black(0.16)});
    if (hasProblem) {
        commands.push_back(draw::Image{.name = "exclamationmark.triangle.fill",
                                       .rect = {2, 2.5, 14, 13},
                                       .color = {0, 0, 0, 1},
                                       .font = Font::system(13, Font::bold)});
    } else {
        // The fixed bars of the badge, in its proportions, centred on the
        // middle height.
        for (const Rect& bar : {Rect{3, 5, 3, 8}, Rect{7.5, 2.5, 3, 13}, Rect{12, 4, 3, 10}}) {
            commands.push_back(draw::Fill{Path::roundedRect(bar, 1.5), black()});
        }
    }
    return image;
}

MenuBarLabel MenuBarLabel::choose(bool isRecording, std::int64_t elapsed, bool hasProblem, Dictation dictation) {
    if (isRecording) {
        const std::string text = timeText(double(elapsed));
        // The badge has no room for the timer: the tooltip keeps it beside
        // a problem too.
        if (hasProblem) {
            return {.image = recordingBadge(true),
                    .accessibilityLabel = "Йде запис, є проблема",
                    .help = "Йде запис, є проблема · " + text};
        }
        return {.image = recordingBadge(false), .accessibilityLabel = "Йде запис, " + text, .help = "Йде запис, " + text};
    }
    if (dictation == Dictation::listening) {
        return {.symbol = "mic.fill", .accessibilityLabel = "Диктовка слухає", .help = "Диктовка слухає"};
    }
    if (dictation == Dictation::recognizing) {
        return {.symbol = "ellipsis.bubble", .accessibilityLabel = "Диктовка розпізнає", .help = "Диктовка розпізнає"};
    }
    return {.image = menuBarMarkImage(), .accessibilityLabel = "Tovira", .help = "Tovira"};
}

}  // namespace tovira
