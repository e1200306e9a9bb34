#pragma once

#include "platform/process_info.h"

namespace tovira {

// Processes as /proc shows them.
class ProcProcessInfo final : public ProcessInfo {
public:
    std::int32_t currentProcessID() const override;
    // The target of /proc/<pid>/exe. An executable replaced on disk while it
    // runs (a browser after its update) still gives the path it was run from.
    std::optional<std::filesystem::path> executablePath(std::int32_t pid) const override;
};

}  // namespace tovira
