#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/geometry.h"
#include "ui/kit/menu.h"
#include "ui/kit/view.h"

namespace tovira::qt {

// A window the application opens by its id; at most one is open per id.
// Its content is built when it opens and goes, with all its view state,
// when it closes.
struct WindowScene {
    std::string id;
    std::string title;
    std::function<kit::View()> content;
    // A resizable window opens at its default size (else its content's
    // ideal size) and can be made no smaller than its minimum.
    std::optional<kit::Size> defaultSize = std::nullopt;
    std::optional<kit::Size> minimumSize = std::nullopt;
    // The window takes its content's ideal size and follows it; the user
    // does not resize it.
    bool sizesToContent = false;
    // The content is the whole window and moves it when its background is
    // dragged. The window manager's frame stays: it holds the window's close
    // control, as a hidden title bar keeps its own.
    bool hidesTitleBar = false;
    // Escape and Ctrl+W close the window, as the user's close does.
    bool closesByKeys = false;
    // The menus of the window's menu bar, each a submenu item.
    std::vector<kit::MenuItem> menus = {};
};

}  // namespace tovira::qt
