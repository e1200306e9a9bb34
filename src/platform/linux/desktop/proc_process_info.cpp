/*
 * Reads process facts straight from the kernel, keeping no state.
 */
#include "platform/linux/desktop/proc_process_info.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

namespace tovira {

std::int32_t ProcProcessInfo::currentProcessID() const { return static_cast<std::int32_t>(::getpid()); }

std::optional<std::filesystem::path> ProcProcessInfo::executablePath(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    std::error_code error;
    std::string path =
        std::filesystem::read_symlink(std::filesystem::path("/proc") / std::to_string(pid) / "exe", error).string();
    // Fails when the process is gone or its link may not be read.
    if (error || path.empty()) return std::nullopt;
    constexpr std::string_view deleted = " (deleted)";
    // The kernel marks an unlinked executable: "/usr/bin/app (deleted)" is cut from 22 characters
    // to 12.
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return std::filesystem::path(path);
}

}  // namespace tovira
