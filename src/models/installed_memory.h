#pragma once

#include <cstdint>

namespace tovira {

// What the machine has installed, from the physical memory the system
// reports: the kernel counts only what is left to it once the firmware and
// the kernel image took theirs, so a machine of 16 GiB reports a few hundred
// megabytes less. Memory comes in whole gibibytes, so the report is rounded
// up to the next one.
std::uint64_t installedMemory(std::uint64_t reportedBytes);

// Whether the machine has the 16 GiB the larger summary package is
// recommended for.
bool suitsLargerSummaryModel(std::uint64_t reportedBytes);

}  // namespace tovira
