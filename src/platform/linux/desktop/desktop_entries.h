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

// One installed application as its desktop entry (a ".desktop" file)
// describes it. Only read: nothing of it is ever run.
struct DesktopEntry {
    // The entry's id: its path below the applications folder, without
    // ".desktop", with "/" written "-" ("org.telegram.desktop", "kde4-kate").
    std::string id{};
    std::filesystem::path file{};
    // The keys of the "[Desktop Entry]" group, with their locale suffixes
    // ("Name", "Name[uk]"), values unescaped.
    std::map<std::string, std::string, std::less<>> keys{};

    // The value of `key` for `locale` ("uk_UA"), by the desktop-entry rules:
    // key[lang_COUNTRY], then key[lang], then key.
    std::optional<std::string> localized(std::string_view key, std::string_view locale) const;
    std::optional<std::string> value(std::string_view key) const;
    // The program of its "Exec" line, as written there (a name or a path);
    // an "env" with assignments in front of it is passed over.
    std::optional<std::filesystem::path> program() const;

    // Reads an entry; none when the file cannot be read or holds no
    // "[Desktop Entry]" group.
    static std::optional<DesktopEntry> read(const std::filesystem::path& file, std::string id);
};

// The installed applications: the desktop entries of type Application in
// the "applications" folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, an entry
// of a folder earlier in that order hiding the one with the same id in a
// later one (a "Hidden" entry hides it and counts as none). Read again when
// one of the folders changed. Safe from any thread.
class DesktopEntries {
public:
    explicit DesktopEntries(Environment environment);

    std::vector<DesktopEntry> entries() const;

    // The applications folders, in order of precedence.
    std::vector<std::filesystem::path> folders() const;

private:
    using Stamps = std::vector<std::optional<std::filesystem::file_time_type>>;
    Stamps stamps(const std::vector<std::filesystem::path>& folders) const;

    Environment environment_;
    mutable std::mutex mutex_;
    mutable std::vector<std::filesystem::path> readTops_;
    // The folders read last time, subfolders included, and their times then.
    mutable std::vector<std::filesystem::path> readFolders_;
    mutable std::optional<Stamps> readAt_;
    mutable std::vector<DesktopEntry> entries_;
};

}  // namespace tovira
