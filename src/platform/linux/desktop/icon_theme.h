#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace tovira {

// Finds an application's icon by name as the desktop does (the freedesktop
// icon theme rules): in the icon theme the desktop uses, then the themes it
// inherits, then "hicolor", each searched in the icons folders of
// $XDG_DATA_HOME, ~/.icons, $XDG_DATA_DIRS and the Flatpak exports (the
// user's and the system's), SVG before PNG; then the legacy pixmaps folder.
// The desktop's theme is the one its settings name: GTK's settings.ini,
// else KDE's kdeglobals, else Adwaita on GNOME. Only read. Safe from any
// thread.
class IconTheme {
public:
    explicit IconTheme(Environment environment);

    // The icon file for `name` nearest to `size` pixels; none when no
    // theme has it.
    std::optional<std::filesystem::path> find(std::string_view name, int size = 32) const;

    // The themes searched, in order.
    std::vector<std::string> themes() const;
    // The folders searched for themes, in order.
    std::vector<std::filesystem::path> folders() const;

private:
    struct Directory {
        std::string path;
        int size = 0;
        int minSize = 0;
        int maxSize = 0;
        int scale = 1;
        bool scalable = false;
    };
    struct Theme {
        std::vector<Directory> directories;
        std::vector<std::string> inherits;
    };
    const Theme* theme(const std::string& name) const;
    std::optional<std::string> desktopTheme() const;
    std::optional<std::filesystem::path> home() const;

    Environment environment_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::optional<Theme>> themes_;
};

}  // namespace tovira
