/*
 * Builds native menus from the kit's menu items. One recursive walk turns the items into entries
 * of a QMenu, and hands each entry that can be chosen the path of indices leading to it from the
 * top list. Choosing an entry calls back with that path alone, so the receiver must still have the
 * same item tree to resolve it; the pop-up variant keeps its own copy of the request for this.
 */
#include "ui/qt/native_menu.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

#include "ui/qt/key_mapping.h"

namespace tovira::qt {

namespace {

constexpr int iconSide = 16;

QIcon symbolIcon(SymbolLibrary& symbols, const std::string& name, kit::Rgba color, double ratio) {
    // Rendered at device pixels, then marked with the ratio, so the icon still measures 16 points:
    // at a ratio of 1.5 the image is 24 by 24 pixels.
    const QSize pixels(int(iconSide * ratio), int(iconSide * ratio));
    QImage image = symbols.render(name, pixels, color, std::nullopt);
    // A symbol that yields no image leaves its entry without an icon; the entry itself stays.
    if (image.isNull()) return {};
    image.setDevicePixelRatio(ratio);
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

void addMenuItems(QMenu& menu, const std::vector<kit::MenuItem>& items, SymbolLibrary& symbols, kit::Rgba iconColor,
                  const std::function<void(const std::vector<std::size_t>&)>& choose,
                  const std::vector<std::size_t>& prefix) {
    const double ratio = menu.devicePixelRatioF();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const kit::MenuItem& item = items[i];
        std::vector<std::size_t> path = prefix;
        // Dividers take an index too: in a list of action, divider, action, the last is 2, and its
        // path inside the second top item is {1, 2}.
        path.push_back(i);
        const QString title = QString::fromStdString(item.title);
        switch (item.kind) {
        case kit::MenuItem::Kind::divider: menu.addSeparator(); break;
        case kit::MenuItem::Kind::submenu: {
            QMenu* sub = menu.addMenu(title);
            sub->setEnabled(item.isEnabled);
            if (item.symbol) sub->setIcon(symbolIcon(symbols, *item.symbol, iconColor, ratio));
            addMenuItems(*sub, item.children, symbols, iconColor, choose, path);
            break;
        }
        case kit::MenuItem::Kind::action:
        case kit::MenuItem::Kind::toggle: {
            QAction* action = menu.addAction(title);
            action->setEnabled(item.isEnabled);
            if (item.kind == kit::MenuItem::Kind::toggle) {
                action->setCheckable(true);
                action->setChecked(item.isOn);
            }
            if (item.symbol) action->setIcon(symbolIcon(symbols, *item.symbol, iconColor, ratio));
            if (item.shortcut) action->setShortcut(keySequence(*item.shortcut));
            // Both captures are copies, as `path` ends with this pass of the loop and `choose` may
            // be a temporary of the caller.
            QObject::connect(action, &QAction::triggered, &menu, [choose, path] { choose(path); });
            break;
        }
        }
    }
}

std::unique_ptr<QMenu> popUpMenu(QWidget* parent, const kit::MenuRequest& request, SymbolLibrary& symbols,
                                 kit::Rgba iconColor, const QPoint& globalPosition) {
    auto menu = std::make_unique<QMenu>(parent);
    // popup() returns at once, so the choice comes after this function has ended; the copy lives
    // as long as the entries' callbacks that share it.
    auto shared = std::make_shared<kit::MenuRequest>(request);
    addMenuItems(*menu, shared->items, symbols, iconColor,
                 [shared](const std::vector<std::size_t>& path) { shared->choose(path); });
    menu->popup(globalPosition);
    return menu;
}

}  // namespace tovira::qt
