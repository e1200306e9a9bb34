#pragma once

#include <functional>
#include <optional>
#include <string>

#include "calls/recording_problem.h"
#include "ui/kit/component.h"
#include "ui/kit/input_event.h"

namespace tovira {

// One clickable row of the tray panel: a title, an optional detail at the
// right end (a shortcut, a time, a key) that is never shortened, and content
// after the clickable part.
struct MenuRow {
    enum class Style { plain, record };

    std::string title;
    std::optional<std::string> detail = std::nullopt;
    bool dot = false;
    Style style = Style::plain;
    kit::View trailing = {};
    std::function<void()> action = [] {};
    std::optional<kit::KeyboardShortcut> shortcut = std::nullopt;
    std::string help = {};

    kit::View body(kit::ViewContext& context) const;
};

// A problem of the running recording, with the way to its settings where
// there is one.
struct ProblemRow {
    RecordingProblem problem;
    std::function<void()> allow = [] {};

    kit::View body() const;
};

// The separator between the panel's groups.
struct MenuDivider {
    kit::View body() const;
};

}  // namespace tovira
