/*
 * Turns the ".desktop" files below the XDG applications folders into a cached list of installed
 * applications. entries() asks folders() for the top folders, walks each one and hands the files
 * to DesktopEntry::read(), which keeps the unescaped keys of one group; value(), localized() and
 * program() then work on those keys without touching the disk. The cache is four members that
 * change together under mutex_: the top folders, the folders read, their times and the result. A
 * call whose top folders and times still match gets the stored list; otherwise the whole list is
 * built anew.
 */
#include "platform/linux/desktop/desktop_entries.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "base/text.h"

namespace tovira {

namespace {

// Works in one pass, so two backslashes and an "n" end as one backslash and an "n", not as a line
// break. An unknown escape loses its backslash; a lone backslash at the very end is kept.
std::string unescaped(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] != '\\' || index + 1 == value.size()) {
            text.push_back(value[index]);
            continue;
        }
        switch (const char next = value[++index]) {
            case 's': text.push_back(' '); break;
            case 'n': text.push_back('\n'); break;
            case 't': text.push_back('\t'); break;
            case 'r': text.push_back('\r'); break;
            default: text.push_back(next); break;
        }
    }
    return text;
}

// The words of an "Exec" value: blanks separate them, double quotes hold
// blanks, and a backslash in quotes keeps the character after it.
std::vector<std::string> execWords(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t index = 0; index < exec.size(); ++index) {
        const char c = exec[index];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && index + 1 < exec.size()) {
                // The second round of unescaping, after the one in read(): a\\"b between quotes in
                // the file arrives here as a\"b and gives a"b.
                word.push_back(exec[++index]);
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
            // A quote starts a word even when nothing follows inside it: "" gives one empty word,
            // while blanks alone give none.
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    // The last word has no blank after it to end it; an unclosed quote ends here too.
    if (inWord) words.push_back(word);
    return words;
}

// A missing or unreadable folder gives no time rather than an exception. Two absent times compare
// equal, so a folder that stays missing counts as unchanged and one that appears counts as
// changed.
std::optional<std::filesystem::file_time_type> modified(const std::filesystem::path& folder) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(folder, error);
    if (error) return std::nullopt;
    return time;
}

}  // namespace

std::optional<std::string> DesktopEntry::value(std::string_view key) const {
    const auto found = keys.find(key);
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> DesktopEntry::localized(std::string_view key, std::string_view locale) const {
    // "uk_UA.UTF-8@euro" counts as "uk_UA", then "uk".
    const std::string_view bare = locale.substr(0, locale.find_first_of(".@"));
    const std::string_view language = bare.substr(0, bare.find('_'));
    // A locale without a country ("de") only tries the same suffix twice. An empty one leaves no
    // suffix, and the plain key answers.
    for (const std::string_view suffix : {bare, language}) {
        if (suffix.empty()) continue;
        if (auto found = value(std::string(key) + "[" + std::string(suffix) + "]")) return found;
    }
    return value(key);
}

std::optional<std::filesystem::path> DesktopEntry::program() const {
    const std::optional<std::string> exec = value("Exec");
    if (!exec) return std::nullopt;
    const std::vector<std::string> words = execWords(*exec);
    std::size_t index = 0;
    // Only the file name is compared, so "/usr/bin/env" counts too. For "env -u LANG FOO=1 app"
    // the index goes 1, 3, 4 and stops at "app".
    if (index < words.size() && std::filesystem::path(words[index]).filename() == "env") {
        ++index;
        while (index < words.size() && (words[index].find('=') != std::string::npos || words[index].starts_with("-"))) {
            // "-u NAME" unsets a variable: the name is not the program.
            const bool takesName = words[index] == "-u" || words[index] == "--unset";
            index += takesName ? 2 : 1;
        }
        // "env -u" without a name moves the index to 3 with only two words. The check below tests
        // for equality with the size, so it would miss this and read past the end.
        if (index > words.size()) return std::nullopt;
    }
    if (index == words.size() || words[index].empty()) return std::nullopt;
    return std::filesystem::path(words[index]);
}

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file, std::string id) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    DesktopEntry entry{std::move(id), file, {}};
    bool inGroup = false;
    bool sawGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        // Files with CRLF line ends keep the "\r" after getline; with it the group header would
        // not match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header, such as that of an action group, switches reading off, so its own
            // "Name" and "Exec" never mix with the entry's.
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = Text::trimmingWhitespace(std::string_view(line).substr(0, equals));
        // Trimmed before unescaping, so that a blank written as "\s" at either end survives.
        std::string value = unescaped(Text::trimmingWhitespace(std::string_view(line).substr(equals + 1)));
        // The first of repeated keys counts.
        entry.keys.emplace(std::move(key), std::move(value));
    }
    if (!sawGroup) return std::nullopt;
    return entry;
}

DesktopEntries::DesktopEntries(Environment environment) : environment_(std::move(environment)) {}

std::vector<std::filesystem::path> DesktopEntries::folders() const {
    std::vector<std::filesystem::path> found;
    // Relative folders are not taken: the current folder must not decide
    // what counts as installed.
    const auto add = [&](const std::filesystem::path& base) {
        if (base.is_absolute()) found.push_back(base / "applications");
    };
    const std::optional<std::string> dataHome = environment_("XDG_DATA_HOME");
    if (dataHome && !dataHome->empty()) {
        add(*dataHome);
    } else if (const std::optional<std::string> home = environment_("HOME"); home && !home->empty()) {
        add(std::filesystem::path(*home) / ".local" / "share");
    }
    std::string dataDirs = environment_("XDG_DATA_DIRS").value_or("");
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dataDirs.size()) {
        // Without a further colon the end of the string serves as one. "/a::/b" gives "/a" at 0,
        // nothing at 3 and "/b" at 4; then start is 7, past the size of 6, and the loop ends.
        const std::size_t colon = std::min(dataDirs.find(':', start), dataDirs.size());
        if (colon > start) add(dataDirs.substr(start, colon - start));
        start = colon + 1;
    }
    return found;
}

DesktopEntries::Stamps DesktopEntries::stamps(const std::vector<std::filesystem::path>& folders) const {
    Stamps found;
    for (const auto& folder : folders) found.push_back(modified(folder));
    return found;
}

std::vector<DesktopEntry> DesktopEntries::entries() const {
    // Every folder read, subfolders included, so that a change in any of
    // them is noticed; a new or removed entry changes its folder's time.
    std::lock_guard lock(mutex_);
    const std::vector<std::filesystem::path> tops = folders();
    // The top folders are compared too: a changed environment can name other folders while the old
    // ones keep their times.
    if (readAt_ && !readFolders_.empty() && readTops_ == tops && stamps(readFolders_) == *readAt_) return entries_;

    std::vector<std::filesystem::path> read;
    std::vector<DesktopEntry> found;
    std::set<std::string> seen;
    for (const std::filesystem::path& top : tops) {
        // Noted before the walk, even if the folder does not exist: it then has no time, and its
        // creation later causes a new read.
        read.push_back(top);
        std::error_code error;
        std::filesystem::recursive_directory_iterator walk(
            top, std::filesystem::directory_options::skip_permission_denied, error);
        std::vector<DesktopEntry> here;
        // An error, such as a missing top folder, ends the walk of this one only; the entries
        // found so far stay.
        for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
            const std::filesystem::directory_entry& item = *walk;
            std::error_code kindError;
            if (item.is_directory(kindError)) {
                read.push_back(item.path());
                continue;
            }
            if (item.path().extension() != ".desktop" || !item.is_regular_file(kindError)) continue;
            // Only the last extension goes: "org.telegram.desktop.desktop" becomes
            // "org.telegram.desktop".
            std::string id = item.path().lexically_relative(top).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (seen.contains(id)) continue;
            std::optional<DesktopEntry> entry = DesktopEntry::read(item.path(), id);
            if (!entry) continue;
            // Marked before the checks below, so that a hidden entry, or one of another type,
            // still hides its namesake in a later folder. A file that could not be read as an
            // entry marks nothing.
            seen.insert(id);
            if (entry->value("Hidden") == "true" || entry->value("Type") != "Application") continue;
            here.push_back(std::move(*entry));
        }
        // Within a folder in the order of their ids, so that the result
        // does not hang on the order the file system lists them in.
        std::sort(here.begin(), here.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        for (auto& entry : here) found.push_back(std::move(entry));
    }
    readTops_ = tops;
    readFolders_ = read;
    readAt_ = stamps(read);
    entries_ = std::move(found);
    // The copy for the caller is made while the lock is still held.
    return entries_;
}

}  // namespace tovira
