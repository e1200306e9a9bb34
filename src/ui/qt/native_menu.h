#pragma once

#include "ui/qt/qt_keywords.h"

#include <QMenu>

#include <functional>
#include <memory>
#include <vector>

#include "ui/kit/color.h"
#include "ui/kit/menu.h"
#include "ui/kit/view_tree.h"
#include "ui/qt/symbol_library.h"

namespace tovira::qt {

// Adds `items` to `menu` as native entries: actions, check-marked toggles,
// submenus and separators, disabled ones greyed out, symbols as icons in
// `iconColor`, shortcuts beside the titles (in a window's menu bar they work
// while the window is in front). Choosing an entry calls `choose` with its path of indices.
void addMenuItems(QMenu& menu, const std::vector<kit::MenuItem>& items, SymbolLibrary& symbols, kit::Rgba iconColor,
                  const std::function<void(const std::vector<std::size_t>&)>& choose,
                  const std::vector<std::size_t>& prefix = {});

// Shows a kit menu as a native pop-up menu at `globalPosition`; it lives as
// long as the value returned.
std::unique_ptr<QMenu> popUpMenu(QWidget* parent, const kit::MenuRequest& request, SymbolLibrary& symbols, kit::Rgba iconColor,
                 const QPoint& globalPosition);

}  // namespace tovira::qt
