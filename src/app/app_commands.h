#pragma once

#include <functional>
#include <vector>

#include "app/updater.h"
#include "ui/kit/menu.h"

namespace tovira {

// The application's own entries of its menu: "Перевірити оновлення…", only
// where the build has an updater to ask (a build without an update feed
// leaves updates to the package manager and offers no check), and
// "Показати знайомство…".
struct AppCommands {
    Updater& updater;
    std::function<void()> openOnboarding;

    std::vector<kit::MenuItem> body() const;
};

}  // namespace tovira
