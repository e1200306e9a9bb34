/*
 * Reads the animation factor from the text of kdeglobals files and keeps it current while the
 * program runs. The folders are tried in order and the first file that yields a valid factor wins.
 * A file watcher triggers a fresh read of them, and listeners are told only when the result
 * differs from the stored one.
 */
#include "ui/qt/kde_animation_factor.h"

#include <QStandardPaths>

#include <charconv>
#include <fstream>
#include <sstream>

namespace tovira::qt {

namespace {

constexpr std::string_view fileName = "kdeglobals";
// The file is a few kilobytes; anything far larger is not KDE's.
constexpr std::uintmax_t largestFile = 1 << 20;

// The carriage return is trimmed too, so files with CRLF line ends parse alike. The result is a
// view into the caller's text and lives no longer than it.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A missing, oversized or unreadable file counts the same as one that sets no valid factor: the
// search moves on to the next folder.
std::optional<double> factorIn(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > largestFile) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return kdeAnimationFactor(text.str());
}

std::optional<double> firstFactor(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        if (auto factor = factorIn(folder / fileName)) return factor;
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> kdeAnimationFactor(std::string_view kdeglobals) {
    bool inGroup = false;
    std::optional<double> factor;
    while (!kdeglobals.empty()) {
        const auto end = kdeglobals.find('\n');
        const std::string_view line = trimmed(kdeglobals.substr(0, end));
        // The last line may lack a newline; the rest is then dropped whole, which ends the loop.
        kdeglobals.remove_prefix(end == std::string_view::npos ? kdeglobals.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header closes the group, and a later [KDE] header opens it again.
            inGroup = line == "[KDE]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        std::string_view name = trimmed(line.substr(0, equals));
        // Flags such as "[$i]" (the value may not be changed) follow the name.
        if (const auto flags = name.find('['); flags != std::string_view::npos) name = trimmed(name.substr(0, flags));
        if (name != "AnimationDurationFactor") continue;
        const std::string_view value = trimmed(line.substr(equals + 1));
        double parsed = 0;
        // The whole value must be a number: "0.5" is taken, while "0.5x", an empty value and a
        // negative one are not. The decimal separator is a point in every locale.
        const auto [rest, status] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        // The last entry counts, as for KDE; one it cannot read leaves none.
        factor = status == std::errc() && rest == value.data() + value.size() && parsed >= 0
                     ? std::optional(parsed)
                     : std::nullopt;
    }
    return factor;
}

KdeAnimationFactor::KdeAnimationFactor(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [this] { refresh(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this] { refresh(); });
    // Watching starts before the first read, so a change made between the two still brings a
    // refresh.
    watch();
    factor_ = firstFactor(folders_);
}

std::vector<std::filesystem::path> KdeAnimationFactor::configFolders() {
    std::vector<std::filesystem::path> folders;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        folders.emplace_back(folder.toStdString());
    }
    return folders;
}

void KdeAnimationFactor::refresh() {
    // A file replaced by another is no longer watched: the new one is.
    watch();
    const std::optional<double> now = firstFactor(folders_);
    // A watched folder also reports changes to its other files, which leave the factor as it was.
    if (now == factor_) return;
    // Stored before the signal, so a listener that asks for the factor gets the new one.
    factor_ = now;
    changed.emit();
}

void KdeAnimationFactor::watch() {
    for (const auto& folder : folders_) {
        const QString path = QString::fromStdString(folder.string());
        const QString file = QString::fromStdString((folder / fileName).string());
        std::error_code error;
        // The folder is watched as well as the file, so a kdeglobals created later is noticed.
        // Paths already watched are skipped, which makes repeated calls harmless.
        if (std::filesystem::is_directory(folder, error) && !watcher_.directories().contains(path)) watcher_.addPath(path);
        if (std::filesystem::is_regular_file(folder / fileName, error) && !watcher_.files().contains(file)) {
            watcher_.addPath(file);
        }
    }
}

}  // namespace tovira::qt
