#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/date.h"
#include "base/uuid.h"

namespace tovira {

// The today page's plain value. Only the meeting cards live here so far.
struct TodayPage {
    // One of the newest meetings, reduced to what its card shows.
    struct Card {
        // A meeting with text: one line of it and the counts of its summary.
        struct Ready {
            std::optional<std::string> line = std::nullopt;
            int decisions = 0;
            int actions = 0;
            int questions = 0;
        };
        // The meeting being recorded now.
        struct Live {
            Date since;
        };
        // On its way to text and summary: `step` 1 is the text, 2 the
        // summary; `progress` is a model download's while the meeting waits.
        struct Processing {
            std::string title;
            int step = 0;
            bool isActive = false;
            std::optional<double> progress = std::nullopt;
        };
        // Stopped without text, with the reason.
        struct Attention {
            std::string text;
        };
        using Content = std::variant<Ready, Live, Processing, Attention>;

        Uuid id;
        std::string meta;
        std::string title;
        Content content;
    };
};

}  // namespace tovira
