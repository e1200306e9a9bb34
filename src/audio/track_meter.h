#pragma once

#include <cstdint>

#include "platform/audio_buffer.h"

namespace tovira {

// How loud a track is, and when it last had a buffer and a sound. All zero
// after a reset (a fresh value).
struct TrackMeter {
    // The loudness of the last metered buffer: 0 at or below -60 dBFS, 1 at 0 dBFS.
    float level = 0;
    // Host time of the last buffer that reached the meter.
    std::uint64_t lastBuffer = 0;
    // Host time of the last buffer with any sample that is not zero; 0 until one came.
    std::uint64_t lastSound = 0;

    // Meters one delivered buffer at `hostTime`. Only 32-bit float buffers
    // are measured; any other still counts as a buffer.
    void update(const AudioBuffer& buffer, std::uint64_t hostTime);

    friend bool operator==(const TrackMeter&, const TrackMeter&) = default;
};

}  // namespace tovira
