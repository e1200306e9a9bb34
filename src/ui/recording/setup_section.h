#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/view.h"

namespace tovira {

// A titled block of rows on a faint rounded panel, with an optional footer
// below: the recording setup screen's sections, and the settings' own below it.
struct SetupSection {
    std::string title;
    std::optional<std::string> footer = std::nullopt;
    std::vector<kit::View> content = {};

    kit::View body() const;
};

}  // namespace tovira
