/*
 * Switches starting at login on and off by writing or deleting one desktop entry. Nothing about
 * the state is remembered: status reads the file at each call, so a change made by the desktop's
 * own settings is seen. Registering builds the whole text anew and replaces what was there; failed
 * writes and removals reach the caller as LoginItemError.
 */
#include "platform/linux/desktop/xdg_autostart_login_item.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace tovira {
namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

bool hiddenOrOff(const std::filesystem::path& entry) {
    std::ifstream in(entry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            // Keys in other groups, such as desktop actions, do not count.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
    }
    return false;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path configuration, std::filesystem::path executable,
                                             Files::RenameStep rename)
    : entry_(std::move(configuration) / "autostart" / entryName), executable_(std::move(executable)),
      rename_(std::move(rename)) {}

// Gives an empty path when the link cannot be read.
std::filesystem::path XdgAutostartLoginItem::runningExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

// Quoting comes first and string escaping second, because a reader undoes them in the opposite
// order. `/opt/a b` becomes `"/opt/a b"`; `a$b` is quoted as `"a\$b"` and then written as
// `"a\\$b"`.
std::string XdgAutostartLoginItem::execArgument(const std::string& argument) {
    std::string quoted;
    // An empty argument needs the quotes too, or it would vanish from the line.
    if (argument.empty() || argument.find_first_of(reserved) != std::string::npos) {
        quoted += '"';
        for (const char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = argument;
    }
    // A percent sign would start a field code.
    std::string escaped;
    for (const char c : quoted) {
        switch (c) {
            case '%': escaped += "%%"; break;
            // This also doubles the backslashes that quoting added.
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string XdgAutostartLoginItem::contents() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tovira\n"
           "Comment=Записує зустрічі на цьому комп'ютері\n"
           "Exec=" +
           execArgument(executable_.string()) +
           "\n"
           "Icon=tovira\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItem::Status XdgAutostartLoginItem::status() const {
    std::error_code error;
    // With the error code passed, a missing or unreachable entry gives false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(entry_, error)) return Status::notRegistered;
    return hiddenOrOff(entry_) ? Status::notRegistered : Status::enabled;
}

void XdgAutostartLoginItem::registerItem() {
    try {
        Files::createFolder(entry_.parent_path());
        // An empty rename step is not passed on; writeAtomically is then called without one.
        if (rename_) {
            Files::writeAtomically(entry_, contents(), rename_);
        } else {
            Files::writeAtomically(entry_, contents());
        }
    } catch (const FileError& error) {
        throw LoginItemError(LoginItemError::Step::write, entry_, error.code());
    }
}

void XdgAutostartLoginItem::unregisterItem() {
    // An entry that is already gone counts as success, so unregistering twice is allowed.
    if (::remove(entry_.c_str()) != 0 && errno != ENOENT) {
        throw LoginItemError(LoginItemError::Step::remove, entry_, errno);
    }
}

}  // namespace tovira
