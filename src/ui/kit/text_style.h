#pragma once

#include <optional>

#include "ui/kit/font.h"

namespace tovira::kit {

enum class TextAlignment { leading, center, trailing };
enum class TruncationMode { head, middle, tail };
enum class ImageScale { small, medium, large };

// How texts are set: what views inherit from their environment and what a
// text is laid out with.
struct TextStyle {
    Font font = Font::body();
    double tracking = 0;
    double lineSpacing = 0;
    bool monospacedDigits = false;
    std::optional<int> lineLimit = std::nullopt;
    TextAlignment alignment = TextAlignment::leading;
    TruncationMode truncation = TruncationMode::tail;
    bool uppercased = false;
    // The size of symbols relative to the font.
    ImageScale imageScale = ImageScale::medium;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace tovira::kit
