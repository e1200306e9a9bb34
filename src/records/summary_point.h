#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"

namespace tovira {

// One point of a summary, identified by `id`.
struct SummaryPoint {
    Uuid id{};
    std::string text{};
    // The ids of the transcript segments the point rests on.
    std::vector<std::int64_t> sourceSegmentIDs{};
    std::optional<std::string> evidenceQuote{};
    // The done mark of a next step: true when marked, absent otherwise.
    // Unmarking removes it rather than storing false.
    std::optional<bool> isDone{};

    friend bool operator==(const SummaryPoint& a, const SummaryPoint& b);
};

// The points of `a`, then `b`, then `c`, then `d`: all points of a draft from
// its four lists.
std::vector<SummaryPoint> concatPointLists(const std::vector<SummaryPoint>& a, const std::vector<SummaryPoint>& b,
                                           const std::vector<SummaryPoint>& c, const std::vector<SummaryPoint>& d);

}  // namespace tovira
