#pragma once

#include <functional>
#include <optional>
#include <string>

#include "calls/detected_call.h"
#include "ui/kit/view.h"

namespace tovira {

// Where a call takes place, as the pill's messages name it: "у Google Meet",
// "у браузері", "у Zoom".
std::string callPlace(const DetectedCall& call);

// The pill's card: a question about a call with two answers and, for an
// offer, a quiet third one.
struct CallPromptCard {
    enum class Choice { primary, secondary, never };

    // The message with its two buttons; the live pill's question uses it too.
    struct Answer {
        std::string text;
        std::string primary;
        std::string secondary;
        std::function<void(Choice)> act = {};

        kit::View body() const;
    };

    std::string text;
    std::string primary;
    std::string secondary;
    std::optional<std::string> never = std::nullopt;
    std::function<void(Choice)> act = {};

    kit::View body() const;
};

}  // namespace tovira
