#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/kit/color.h"
#include "ui/kit/view.h"

namespace tovira {

// The look of a selectable sidebar entry: a card behind it while selected,
// nothing otherwise, with the whole rounded area taking clicks.
kit::View sidebarSelection(kit::View content, bool selected);
// Tells assistive technology that the entry is the selected one.
kit::View selectedTrait(kit::View view, bool selected);

// An entry of the sidebar's head: a symbol on a coloured tile, a title and
// an optional detail at the trailing end.
struct SidebarRow {
    std::string symbol = {};
    kit::Color tint = {};
    kit::Color tile = {};
    std::string title = {};
    std::optional<std::string> detail = std::nullopt;
    bool selected = false;
    std::function<void()> select = {};

    kit::View body() const;
};

}  // namespace tovira
