/*
 * Computes the bar heights of a lane, either from a seeded formula with no recorded input or from
 * meter levels squeezed into the lane's bar count.
 */
#include "ui/onboarding/bar_heights.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tovira {

std::vector<double> demoBarHeights(double seed, double low, double high) {
    std::vector<double> heights;
    for (int i = 0; i < laneBarCount; ++i) {
        // The product's absolute value lies in 0…1, so no bar leaves the range; bar 0 has sin(0) =
        // 0 and stands at low.
        heights.push_back(std::round(low + (high - low) * std::abs(std::sin(seed * i) * std::cos(seed + 0.43 * i))));
    }
    return heights;
}

std::vector<double> historyBarHeights(const std::vector<float>& levels, double low, double high) {
    auto height = [&](float level) { return low + (high - low) * std::clamp(static_cast<double>(level), 0.0, 1.0); };
    const std::size_t n = levels.size();
    std::vector<double> heights;
    if (n <= static_cast<std::size_t>(laneBarCount)) {
        for (const float level : levels) heights.push_back(height(level));
        return heights;
    }
    for (std::size_t b = 0; b < static_cast<std::size_t>(laneBarCount); ++b) {
        const std::size_t from = n * b / laneBarCount;
        // Integer edges make adjoining buckets: 35 levels give 33 buckets of one level and a last
        // one holding levels 33 and 34.
        const std::size_t to = std::max(n * (b + 1) / laneBarCount, from + 1);
        heights.push_back(height(*std::max_element(levels.begin() + from, levels.begin() + to)));
    }
    return heights;
}

}  // namespace tovira
