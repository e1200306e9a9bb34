#pragma once

namespace tovira {

// A stretch of the conversation, in seconds, that the summary does not cover.
struct SummaryGap {
    double start = 0;
    double end = 0;

    friend bool operator==(const SummaryGap&, const SummaryGap&) = default;
};

}  // namespace tovira
