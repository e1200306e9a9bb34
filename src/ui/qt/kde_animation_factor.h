#pragma once

#include "ui/qt/qt_keywords.h"

#include <QFileSystemWatcher>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/signal.h"

namespace tovira::qt {

// KDE's animation speed ("AnimationDurationFactor" in the [KDE] group of
// kdeglobals; 0 turns animations off), read from the first configuration
// folder whose kdeglobals sets it, and followed while running through a
// watch on those folders (KDE replaces the file rather than writing into
// it). Main thread only.
class KdeAnimationFactor {
public:
    // `folders` in the order KDE reads them, the user's first.
    explicit KdeAnimationFactor(std::vector<std::filesystem::path> folders = configFolders());
    KdeAnimationFactor(const KdeAnimationFactor&) = delete;
    KdeAnimationFactor& operator=(const KdeAnimationFactor&) = delete;

    // None when no kdeglobals sets it, as outside KDE.
    std::optional<double> factor() const { return factor_; }

    // The factor changed.
    Signal<> changed;

    // The user's configuration folder, then the system's (XDG_CONFIG_HOME,
    // XDG_CONFIG_DIRS).
    static std::vector<std::filesystem::path> configFolders();

private:
    void refresh();
    void watch();

    std::vector<std::filesystem::path> folders_;
    std::optional<double> factor_;
    QFileSystemWatcher watcher_;
};

// The factor a kdeglobals text sets, if it sets one.
std::optional<double> kdeAnimationFactor(std::string_view kdeglobals);

}  // namespace tovira::qt
