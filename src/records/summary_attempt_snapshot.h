#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/date.h"

namespace tovira {

// Facts about a summary attempt. Nothing here makes one; a loaded one is
// shown and written back as it was.
struct SummaryAttemptSnapshot {
    std::string appVersion{};
    std::string appBuildNumber{};
    std::string appBuildIdentifier{};
    std::string appBuiltAtUTC{};
    std::string summaryModelID{};
    std::optional<std::string> speechModelID{};
    Date startedAt{};
    std::int64_t textRevision = 0;
    // The upper-case name of a summary failure code ("FORMAT"), kept as
    // written.
    std::optional<std::string> failureCode{};

    friend bool operator==(const SummaryAttemptSnapshot& a, const SummaryAttemptSnapshot& b);
};

}  // namespace tovira
