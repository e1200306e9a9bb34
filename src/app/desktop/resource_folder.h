#pragma once

#include <filesystem>

namespace tovira {

// Where the icons, sounds and string tables are: share/tovira beside the
// folder of the running program when it is installed, else the source
// tree's resources the build names.
std::filesystem::path resourceFolder();

}  // namespace tovira
