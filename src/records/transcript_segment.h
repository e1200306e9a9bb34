#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovira {

// One line of the conversation, identified by `id`. A merged conversation
// numbers its lines 1, 2, 3 … in order.
struct TranscriptSegment {
    std::int64_t id = 0;
    double start = 0;  // seconds from the start of the recording
    double end = 0;
    std::string text{};
    // "me" (the microphone track) or "others" (the other applications' track);
    // absent on lines that come from one track alone.
    std::optional<std::string> speaker{};

    friend bool operator==(const TranscriptSegment& a, const TranscriptSegment& b);
};

}  // namespace tovira
