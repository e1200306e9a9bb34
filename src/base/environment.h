#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovira {

// Reads an environment variable: its value, or none when it is not set.
// Components that depend on the environment take one of these, so tests give
// their own values instead of changing the process's.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment (getenv).
Environment processEnvironment();

}  // namespace tovira
