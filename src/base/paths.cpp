/*
 * Works out the per-user folders from environment variables, falling back on the home folder, and
 * creates a private temporary folder on demand. `absoluteVariable` filters every variable read,
 * and `xdgFolder` adds the fallback below `home`. The data, configuration and cache paths are only
 * computed, never created here. `temporary` does touch the disk: it tries its candidates in order
 * through `privateFolder` and keeps the first success in state that copies of the object share.
 */
#include "base/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/files.h"

namespace tovira {
namespace {

constexpr const char* productFolder = "Tovira";

bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat status {};
    // lstat: a symbolic link is not ours to follow, whatever it points to.
    if (::lstat(folder.c_str(), &status) != 0) return false;
    // The mask 07777 takes in the set-id and sticky bits as well, so a folder with mode 01700 is
    // refused just like one with 0755.
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0700;
}

// base/name when it is ours or can be made ours, else a fresh base/name-XXXXXX.
std::filesystem::path privateFolder(const std::filesystem::path& base, const std::string& name) {
    std::filesystem::path folder = base / name;
    // `mkdir` succeeds only when the name was free, so there is no gap between a test and the
    // creation.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken bits that the owner needs.
        ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        throw FileError(folder, "create temporary folder", errno);
    }
    // Reached after EEXIST too: a folder left by an earlier run is used again if it passes the
    // check.
    if (isPrivateFolder(folder)) return folder;

    std::string pattern = (base / (name + "-XXXXXX")).string();
    // `mkdtemp` writes the chosen name over the X's in `pattern`, which is why the buffer must be
    // writable.
    if (!::mkdtemp(pattern.data())) throw FileError(base / (name + "-XXXXXX"), "create temporary folder", errno);
    ::chmod(pattern.c_str(), 0700);
    return pattern;
}

std::optional<std::filesystem::path> userDatabaseHome() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // `sysconf` gives -1 when the system names no size.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error to `getpwuid_r`: it returns 0 and leaves `found` null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
        return std::nullopt;
    }
    // `pw_dir` points into `buffer`, so it is copied into a path before the buffer goes.
    std::filesystem::path home = found->pw_dir;
    if (!home.is_absolute()) return std::nullopt;
    return home;
}

}  // namespace

Paths::Paths(Environment environment)
    : environment_(std::move(environment)), temporary_(std::make_shared<TemporaryFolder>()) {}

Paths Paths::fromEnvironment() {
    return Paths(processEnvironment());
}

std::optional<std::filesystem::path> Paths::absoluteVariable(const std::string& name) const {
    std::optional<std::string> value = environment_(name);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path path = *value;
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::filesystem::path Paths::xdgFolder(const std::string& variable, const char* fallback) const {
    // `home` is asked only when the variable is absent, so a set variable works even where `home`
    // would throw.
    if (auto folder = absoluteVariable(variable)) return *folder;
    return home() / fallback;
}

std::filesystem::path Paths::home() const {
    if (auto home = absoluteVariable("HOME")) return *home;
    if (auto home = userDatabaseHome()) return *home;
    throw std::runtime_error("no home folder: HOME is not set and the user database has none");
}

std::filesystem::path Paths::applicationSupport() const { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path Paths::configuration() const {
    return xdgFolder("XDG_CONFIG_HOME", ".config") / productFolder;
}

std::filesystem::path Paths::caches() const { return xdgFolder("XDG_CACHE_HOME", ".cache") / productFolder; }

std::filesystem::path Paths::temporary() const {
    // Held through the creation as well, so that two threads making the first call end up with the
    // same folder.
    std::lock_guard lock(temporary_->mutex);
    if (temporary_->path) return *temporary_->path;

    std::vector<std::pair<std::filesystem::path, std::string>> candidates;
    if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR")) candidates.emplace_back(*runtime, productFolder);
    // The user id keeps users apart in a shared folder: user 1000 gets /tmp/tovira-1000 when
    // TMPDIR is absent.
    candidates.emplace_back(absoluteVariable("TMPDIR").value_or("/tmp"), "tovira-" + std::to_string(::geteuid()));

    // A runtime folder that is set but unusable (gone after a logout, say)
    // falls back on the shared temporary folder.
    std::optional<FileError> failure;
    for (const auto& [base, name] : candidates) {
        try {
            temporary_->path = privateFolder(base, name);
            return *temporary_->path;
        } catch (const FileError& error) {
            failure = error;
        }
    }
    // The list has at least the TMPDIR or /tmp entry, so `failure` is set here; it holds the error
    // of the last candidate.
    throw *failure;
}

}  // namespace tovira
