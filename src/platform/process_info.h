#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tovira {

// What the system tells about processes.
class ProcessInfo {
public:
    virtual ~ProcessInfo() = default;

    // This process's id.
    virtual std::int32_t currentProcessID() const = 0;
    // The executable a process runs; none when the process is gone or its
    // executable cannot be read (another user's process, another namespace).
    virtual std::optional<std::filesystem::path> executablePath(std::int32_t pid) const = 0;
};

}  // namespace tovira
