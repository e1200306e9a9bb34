/*
 * Rounds the reported memory up to whole gibibytes before comparing, so 15.6 GiB counts as 16 and
 * passes.
 */
#include "models/installed_memory.h"

namespace tovira {
namespace {

constexpr std::uint64_t gibibyte = 1'073'741'824;

}  // namespace

std::uint64_t installedMemory(std::uint64_t reportedBytes) {
    return (reportedBytes + gibibyte - 1) / gibibyte * gibibyte;
}

bool suitsLargerSummaryModel(std::uint64_t reportedBytes) { return installedMemory(reportedBytes) >= 16 * gibibyte; }

}  // namespace tovira
