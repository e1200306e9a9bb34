#pragma once

#include <optional>
#include <vector>

#include "ui/kit/view.h"

namespace tovira::kit {

// A settings form in the grouped look: its sections one below the other.
View Form(std::vector<View> sections);
// A group of rows on one rounded panel, separated by hairlines, with an
// optional header above and footer below in the secondary colour.
View Section(std::vector<View> rows, std::optional<View> header = std::nullopt,
             std::optional<View> footer = std::nullopt);

}  // namespace tovira::kit
