#pragma once

#include <vector>

#include "records/summary_point.h"

namespace tovira {

// The working set of points while a summary is written. Kept in memory only.
struct SummaryDraft {
    std::vector<SummaryPoint> highlights{};
    std::vector<SummaryPoint> decisions{};
    std::vector<SummaryPoint> actions{};
    std::vector<SummaryPoint> questions{};

    friend bool operator==(const SummaryDraft&, const SummaryDraft&) = default;
};

}  // namespace tovira
