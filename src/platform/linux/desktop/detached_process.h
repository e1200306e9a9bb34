#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// The first executable file named `program` in the folders of `searchPath`
// (colon-separated, as PATH is). Only absolute folders are searched: an empty
// or relative entry would make the current folder decide what runs.
std::optional<std::filesystem::path> findProgram(std::string_view program, std::string_view searchPath);

// Starts `program` with `arguments` (the first is its name) in a session of
// its own, with this process's environment, and returns once it runs: never
// through a shell, and never waited for, so it outlives this process and
// leaves no zombie. False when it could not be started.
bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace tovira
