#pragma once

#include <vector>

namespace tovira {

// The bars of a lane: 34, the strip's full count.
inline constexpr int laneBarCount = 34;

// A fixed waveform for illustrations: 34 heights between low and high,
// the same for the same seed.
std::vector<double> demoBarHeights(double seed, double low, double high);
// Real meter levels (0…1, oldest first) as at most 34 heights: one a level
// while they fit, else 34 buckets that keep each bucket's peak.
std::vector<double> historyBarHeights(const std::vector<float>& levels, double low, double high);

}  // namespace tovira
