#pragma once

#include <string>
#include <vector>

#include "ui/kit/view.h"

namespace tovira::kit {

struct Tab {
    std::string title = {};
    std::string symbol = {};
    View content = {};
};

// Tabs named by a title and a symbol in a bar above the selected tab's
// content. The selection is view state: it starts on the first tab and
// survives rebuilds.
View TabView(std::vector<Tab> tabs);

}  // namespace tovira::kit
