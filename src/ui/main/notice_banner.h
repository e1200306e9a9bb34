#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/kit/view.h"

namespace tovira {

// The recorder's short notice at the bottom of the main window, cleared a
// few seconds after it appeared. A notice that replaces another starts its
// own wait; the replaced one's ended wait leaves the newer text alone.
struct NoticeBanner {
    std::optional<std::string> notice = std::nullopt;
    // The notice as it stands now, and its clearing.
    std::function<std::optional<std::string>()> current = {};
    std::function<void()> clear = {};

    static constexpr double seconds = 3;

    kit::View body() const;
};

}  // namespace tovira
