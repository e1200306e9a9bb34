/*
 * Builds the application's menu entries afresh on each call, so the update check appears only if a
 * controller exists at that moment.
 */
#include "app/app_commands.h"

#include "base/localized.h"

namespace tovira {

std::vector<kit::MenuItem> AppCommands::body() const {
    std::vector<kit::MenuItem> items;
    if (UpdaterController* controller = updater.controller()) {
        // The action keeps a plain pointer, so the controller must outlive the item.
        items.push_back(kit::MenuItem::button(localized("Перевірити оновлення…"),
                                              [controller] { controller->checkForUpdates(); }));
    }
    items.push_back(kit::MenuItem::button(localized("Показати знайомство…"), openOnboarding));
    return items;
}

}  // namespace tovira
