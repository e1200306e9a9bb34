/*
 * Finds the resources from the running program's own path, with the build's directory as fallback.
 */
#include "app/desktop/resource_folder.h"

#include "build_settings.h"

namespace tovira {

std::filesystem::path resourceFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    if (!error) {
        // A program at /opt/x/bin/tovira looks in /opt/x/share/tovira.
        const std::filesystem::path installed = program.parent_path().parent_path() / "share" / "tovira";
        if (std::filesystem::is_directory(installed / "strings", error)) return installed;
    }
    return buildSettings::resourceDirectory;
}

}  // namespace tovira
