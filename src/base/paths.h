#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/environment.h"

namespace tovira {

// Where the application keeps its data, by the XDG base-directory rules. An
// XDG variable that is unset, empty or relative counts as absent. Copies share
// the private temporary folder. Thread-safe.
class Paths {
public:
    // An environment variable's value, or none when it is not set.
    using Environment = tovira::Environment;

    explicit Paths(Environment environment);
    // Reads the process environment.
    static Paths fromEnvironment();

    // $HOME, else the home folder of the user database.
    std::filesystem::path home() const;
    // The folder of per-user application data: $XDG_DATA_HOME, else
    // ~/.local/share. The stores add "Tovira/Meetings" and the like themselves.
    std::filesystem::path applicationSupport() const;
    // $XDG_CONFIG_HOME/Tovira, else ~/.config/Tovira.
    std::filesystem::path configuration() const;
    // $XDG_CACHE_HOME/Tovira, else ~/.cache/Tovira.
    std::filesystem::path caches() const;
    // A folder only this user can enter, created with mode 0700 on first use:
    // $XDG_RUNTIME_DIR/Tovira, else tovira-<uid> in $TMPDIR or /tmp. A folder
    // of that name that is not a 0700 directory of ours (a symbolic link,
    // another user's folder, an open one) is never used; a fresh folder
    // beside it stands in. The same folder for the life of the value.
    // Throws FileError when no folder can be made.
    std::filesystem::path temporary() const;

private:
    std::optional<std::filesystem::path> absoluteVariable(const std::string& name) const;
    std::filesystem::path xdgFolder(const std::string& variable, const char* fallback) const;

    struct TemporaryFolder {
        std::mutex mutex;
        std::optional<std::filesystem::path> path;
    };

    Environment environment_;
    std::shared_ptr<TemporaryFolder> temporary_;
};

}  // namespace tovira
