#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/kit/text_measurer.h"
#include "ui/style/template_image.h"

namespace tovira {

// What the tray icon shows: while recording a badge with the elapsed time
// and three level bars (a warning mark instead when the recording has a
// problem), while a dictation listens or is recognized a symbol, otherwise
// the application's mark.
struct MenuBarLabel {
    enum class Dictation { idle, listening, recognizing };

    // The image, or the symbol by name, and what assistive technology says.
    std::optional<TemplateImage> image;
    std::optional<std::string> symbol;
    std::string accessibilityLabel;

    // The first rule that matches wins: a recording, then the dictation.
    static MenuBarLabel choose(bool isRecording, std::int64_t elapsed, bool hasProblem, Dictation dictation,
                               const kit::TextMeasurer& measurer);
};

// The recording badge, 18 points high and as wide as the elapsed text plus
// 34 points, drawn in black at run time (only its coverage counts).
TemplateImage recordingBadge(const std::string& elapsedText, bool hasProblem, const kit::TextMeasurer& measurer);

}  // namespace tovira
