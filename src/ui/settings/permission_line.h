#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/kit/view.h"

namespace tovira {

// One permission: its name and what it is for, and at the trailing end
// "Дозволено" once granted, else a button that asks for it, else one that
// opens its settings, else (nothing on the desktop gives it) what it takes.
struct PermissionLine {
    std::string title;
    std::string detail;
    bool allowed = false;
    std::optional<std::function<void()>> ask = std::nullopt;
    std::optional<std::function<void()>> open = std::nullopt;
    std::string unavailable = {};

    kit::View body() const;
};

}  // namespace tovira
