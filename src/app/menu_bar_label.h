#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/style/template_image.h"

namespace tovira {

// What the tray icon shows: while recording a badge of three level bars (a
// warning mark instead when the recording has a problem), while a dictation
// listens or is recognized a symbol, otherwise the application's mark. The
// running time is in the tooltip, and in what assistive technology says
// while no problem does.
struct MenuBarLabel {
    enum class Dictation { idle, listening, recognizing };

    // The image, or the symbol by name, what assistive technology says, and
    // the tooltip.
    std::optional<TemplateImage> image;
    std::optional<std::string> symbol;
    std::string accessibilityLabel;
    std::string help;

    // The first rule that matches wins: a recording, then the dictation.
    static MenuBarLabel choose(bool isRecording, std::int64_t elapsed, bool hasProblem, Dictation dictation);
};

// The recording badge, as large as a tray slot holds: a faint square of 18
// points filled by three solid level bars, or by the warning mark. A tray
// draws its icons 22 to 24 pixels square, where a timer beside the bars
// would be a few pixels high; the running time is in the label's text and
// in the panel instead.
TemplateImage recordingBadge(bool hasProblem);

}  // namespace tovira
