/*
 * Finds the image file for an icon name and a size. find() goes through the themes in the order
 * themes() gives, which starts from the user's theme in desktopTheme() and follows what each one
 * inherits, and looks for the file below each base folder from folders(). theme() reads a theme's
 * "index.theme" once and keeps the result in themes_, which is shared between calls and guarded by
 * mutex_. Settings and base folders are read again each time.
 */
#include "platform/linux/desktop/icon_theme.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Blanks around a part are dropped, and so are empty parts: "a, ,b," gives "a" and "b".
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in{std::string(text)};
    while (std::getline(in, part, separator)) {
        while (!part.empty() && part.back() == ' ') part.pop_back();
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// The groups of an ini-style file: group name to its keys.
std::map<std::string, std::map<std::string, std::string>> readIni(const fs::path& file) {
    std::map<std::string, std::map<std::string, std::string>> groups;
    // A file that cannot be opened yields no lines and so an empty map; callers need no separate
    // check.
    std::ifstream in(file);
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // For "[Icon Theme]" the bracket is at 11, so 10 characters from position 1 are taken.
            // Without a closing bracket the rest of the line is the name.
            group = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        // The first of repeated keys counts, and groups of the same name are merged. A group
        // without keys does not appear in the map.
        groups[group].emplace(std::move(key), std::move(value));
    }
    return groups;
}

// A missing key, a value that does not start with a number and one too large for an int all give
// the fallback. Text after the digits is ignored: "48px" reads as 48.
int number(const std::map<std::string, std::string>& keys, const std::string& key, int fallback) {
    const auto found = keys.find(key);
    if (found == keys.end()) return fallback;
    try {
        return std::stoi(found->second);
    } catch (...) {
        return fallback;
    }
}

// Follows symbolic links; an error counts as no file instead of throwing.
bool isFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

}  // namespace

IconTheme::IconTheme(Environment environment) : environment_(std::move(environment)) {}

std::optional<fs::path> IconTheme::home() const {
    if (auto home = environment_("HOME"); home && !home->empty()) return fs::path(*home);
    return std::nullopt;
}

// The order is the precedence: the user's folders come before the system's.
std::vector<fs::path> IconTheme::folders() const {
    std::vector<fs::path> folders;
    const auto add = [&](const fs::path& folder) {
        // A folder named twice keeps its first, higher place, so the Flatpak folders added at the
        // end change nothing when XDG_DATA_DIRS already lists them.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    const std::optional<fs::path> user = home();
    fs::path dataHome;
    if (auto value = environment_("XDG_DATA_HOME"); value && fs::path(*value).is_absolute()) {
        dataHome = *value;
    } else if (user) {
        dataHome = *user / ".local/share";
    }
    if (!dataHome.empty()) add(dataHome / "icons");
    if (user) add(*user / ".icons");
    std::string dataDirs = environment_("XDG_DATA_DIRS").value_or("");
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    for (const std::string& dir : split(dataDirs, ':')) {
        if (fs::path(dir).is_absolute()) add(fs::path(dir) / "icons");
    }
    // Flatpak puts its applications' icons here and names the folders in
    // XDG_DATA_DIRS only for sessions started after it was installed.
    if (!dataHome.empty()) add(dataHome / "flatpak/exports/share/icons");
    add("/var/lib/flatpak/exports/share/icons");
    return folders;
}

// The settings files are asked first, whichever desktop is running, and the desktop's name only
// when none of them gives a theme. With no answer at all, themes() is left with hicolor.
std::optional<std::string> IconTheme::desktopTheme() const {
    std::optional<fs::path> config;
    if (auto value = environment_("XDG_CONFIG_HOME"); value && fs::path(*value).is_absolute()) {
        config = fs::path(*value);
    } else if (const auto user = home()) {
        config = *user / ".config";
    }
    if (config) {
        for (const char* gtk : {"gtk-4.0/settings.ini", "gtk-3.0/settings.ini"}) {
            const auto groups = readIni(*config / gtk);
            if (const auto settings = groups.find("Settings"); settings != groups.end()) {
                if (const auto name = settings->second.find("gtk-icon-theme-name");
                    name != settings->second.end() && !name->second.empty()) {
                    std::string theme = name->second;
                    // The size check keeps a value of a single quote mark, which is both first and
                    // last character, from being cut to a negative length.
                    if (theme.size() >= 2 && theme.front() == '"' && theme.back() == '"') theme = theme.substr(1, theme.size() - 2);
                    return theme;
                }
            }
        }
        const auto groups = readIni(*config / "kdeglobals");
        if (const auto icons = groups.find("Icons"); icons != groups.end()) {
            if (const auto name = icons->second.find("Theme"); name != icons->second.end() && !name->second.empty()) {
                return name->second;
            }
        }
    }
    const std::string desktop = environment_("XDG_CURRENT_DESKTOP").value_or("");
    if (desktop.find("GNOME") != std::string::npos) return "Adwaita";
    if (desktop.find("KDE") != std::string::npos) return "breeze";
    return std::nullopt;
}

// Reads and fills themes_ without locking: the caller must hold mutex_, as themes() and find() do.
// Null means that no base folder has a usable index for the name.
const IconTheme::Theme* IconTheme::theme(const std::string& name) const {
    if (const auto known = themes_.find(name); known != themes_.end()) return known->second ? &*known->second : nullptr;
    std::optional<Theme> read;
    for (const fs::path& folder : folders()) {
        const fs::path index = folder / name / "index.theme";
        if (!isFile(index)) continue;
        const auto groups = readIni(index);
        const auto header = groups.find("Icon Theme");
        if (header == groups.end()) continue;
        Theme theme;
        std::vector<std::string> names;
        for (const char* key : {"Directories", "ScaledDirectories"}) {
            if (const auto list = header->second.find(key); list != header->second.end()) {
                for (std::string& directory : split(list->second, ',')) names.push_back(std::move(directory));
            }
        }
        for (const std::string& directory : names) {
            const auto keys = groups.find(directory);
            // A directory that is listed but has no group of its own has no known size and is left
            // out.
            if (keys == groups.end()) continue;
            Directory d;
            d.path = directory;
            d.size = number(keys->second, "Size", 0);
            d.scale = number(keys->second, "Scale", 1);
            const auto type = keys->second.find("Type");
            d.scalable = type != keys->second.end() && type->second == "Scalable";
            const int threshold = number(keys->second, "Threshold", 2);
            const bool fixed = type != keys->second.end() && type->second == "Fixed";
            // Defaults for missing limits: a "Fixed" or "Scalable" directory covers just its own
            // size, any other the size plus and minus the threshold. Size 48 with the default
            // threshold of 2 covers 46 to 50.
            d.minSize = number(keys->second, "MinSize", d.scalable ? d.size : fixed ? d.size : d.size - threshold);
            d.maxSize = number(keys->second, "MaxSize", d.scalable ? d.size : fixed ? d.size : d.size + threshold);
            theme.directories.push_back(std::move(d));
        }
        if (const auto inherits = header->second.find("Inherits"); inherits != header->second.end()) {
            theme.inherits = split(inherits->second, ',');
        }
        read = std::move(theme);
        // The first folder with a valid index describes the theme; the icon files themselves are
        // still looked for in all base folders.
        break;
    }
    // A theme that was not found is stored as well, so the folders are not searched for it again.
    const auto [stored, added] = themes_.emplace(name, std::move(read));
    return stored->second ? &*stored->second : nullptr;
}

std::vector<std::string> IconTheme::themes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> order;
    std::vector<std::string> pending;
    if (auto desktop = desktopTheme()) pending.push_back(*desktop);
    pending.push_back("hicolor");
    // Depth first through what each theme inherits; hicolor comes last.
    while (!pending.empty()) {
        std::string name = pending.front();
        pending.erase(pending.begin());
        // Besides dropping duplicates, this ends the loop when themes inherit each other in a
        // circle.
        if (std::find(order.begin(), order.end(), name) != order.end()) continue;
        const Theme* found = theme(name);
        if (!found) continue;
        order.push_back(name);
        // Put in front, so that a theme's parents come before whatever was waiting. If "Ocean"
        // inherits "hicolor,Sand", the order is first Ocean, hicolor, Sand and, after the move
        // below, Ocean, Sand, hicolor.
        pending.insert(pending.begin(), found->inherits.begin(), found->inherits.end());
    }
    // hicolor is the fallback of every theme: it goes last.
    if (auto hicolor = std::find(order.begin(), order.end(), "hicolor"); hicolor != order.end()) {
        order.erase(hicolor);
        order.push_back("hicolor");
    }
    return order;
}

std::optional<fs::path> IconTheme::find(std::string_view name, int size) const {
    if (name.empty()) return std::nullopt;
    // An icon may be given as a full path; it is then taken as it is, whatever the size, or not at
    // all.
    if (fs::path(name).is_absolute()) return isFile(fs::path(name)) ? std::optional(fs::path(name)) : std::nullopt;
    const std::vector<fs::path> bases = folders();
    for (const std::string& themeName : themes()) {
        std::vector<Directory> directories;
        {
            // themes() has released the lock by now, so it is taken again for this lookup. The
            // directories are copied so that the many file checks below run without it.
            std::lock_guard lock(mutex_);
            if (const Theme* found = theme(themeName)) directories = found->directories;
        }
        std::optional<fs::path> closest;
        int closestDistance = std::numeric_limits<int>::max();
        for (const Directory& directory : directories) {
            // Limits are in real pixels: a directory of size 24 and scale 2 with the default
            // threshold covers 44 to 52, and so fits a request for 48.
            const int low = directory.minSize * directory.scale;
            const int high = directory.maxSize * directory.scale;
            const int distance = size < low ? low - size : size > high ? size - high : 0;
            for (const fs::path& base : bases) {
                for (const char* extension : {".svg", ".png"}) {
                    const fs::path file = base / themeName / directory.path / (std::string(name) + extension);
                    if (!isFile(file)) continue;
                    // A directory that covers the size cannot be beaten, so the first one holding
                    // the file ends the search.
                    if (distance == 0) return file;
                    // On equal distance the earlier file stays. For size 64, a directory covering
                    // 46 to 50 is 14 away and one covering 126 to 130 is 62 away, so the smaller
                    // icon wins.
                    if (distance < closestDistance) {
                        closestDistance = distance;
                        closest = file;
                    }
                }
            }
        }
        // The theme outranks the size: a poor fit here is preferred to an exact one in an
        // inherited theme.
        if (closest) return closest;
    }
    // The last resort, outside of any theme: these files have no stated size, so the first that
    // exists is taken.
    for (const fs::path& folder : {fs::path("/usr/share/pixmaps")}) {
        for (const char* extension : {".svg", ".png", ".xpm"}) {
            const fs::path file = folder / (std::string(name) + extension);
            if (isFile(file)) return file;
        }
    }
    return std::nullopt;
}

}  // namespace tovira
