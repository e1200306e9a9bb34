#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/summary_draft.h"
#include "records/summary_gap.h"

namespace tovira {

// How far the summary engine has come through the parts of a conversation.
// Kept in memory only.
struct SummaryCheckpoint {
    std::string engineID{};  // the summary model package
    std::int64_t textRevision = 0;
    std::string chunkFingerprint{};
    std::int64_t chunkCount = 0;
    std::int64_t nextChunk = 0;  // index of the next part to summarize
    SummaryDraft draft{};
    std::vector<SummaryGap> gaps{};
    std::int64_t omittedPointCount = 0;
    // The notes written so far, one per part.
    std::optional<std::vector<std::string>> notes{};

    friend bool operator==(const SummaryCheckpoint& a, const SummaryCheckpoint& b);
};

}  // namespace tovira
