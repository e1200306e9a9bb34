#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "records/summary_gap.h"
#include "records/summary_point.h"

namespace tovira {

struct MeetingSummary {
    // The main points as one text.
    std::string overview{};
    std::vector<SummaryPoint> decisions{};
    std::vector<SummaryPoint> actions{};  // next steps
    std::vector<SummaryPoint> questions{};
    // The meeting's textRevision the summary was made from; the summary is
    // current while the two are equal.
    std::int64_t textRevision = 0;
    Date generatedAt{};
    std::string modelID{};
    std::optional<std::vector<SummaryPoint>> overviewPoints{};
    std::optional<std::int64_t> omittedPointCount{};
    std::optional<std::vector<SummaryGap>> gaps{};
    std::optional<std::string> meetingType{};
    // Nothing here sets it; a loaded value is kept as it was.
    std::optional<Date> editedAt{};

    friend bool operator==(const MeetingSummary& a, const MeetingSummary& b);
};

}  // namespace tovira
