#pragma once

#include "platform/audio_format.h"

namespace tovira {

// The one format of every recorded track: 48 kHz, one channel, 32-bit float,
// not interleaved. Track files are created with its settings, so their
// processing format is this one; the recorders name them ".caf".
inline constexpr AudioFormat trackFormat{48000, 1, SampleKind::float32, false};

}  // namespace tovira
