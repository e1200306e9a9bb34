#pragma once

#include <cstddef>
#include <span>

namespace tovira {

// Where a window of speech samples is cut so that no word is split: the
// middle of the quietest frame of 1 600 samples (0.1 s at 16 kHz) among the
// last `searchLength` samples, frames counted from the start of that tail.
// The first frame of the window is never taken, an earlier frame wins a tie,
// and a window too short for any frame is not cut (its size is returned).
std::size_t quietestCutIndex(std::span<const float> samples, std::size_t searchLength);

}  // namespace tovira
