#include "speech/quietest_cut_index.h"

#include <algorithm>

namespace tovira {
namespace {

constexpr std::size_t frameLength = 1'600;

// Summed in 32-bit float in sample order, so a window is cut at the same
// sample however the loop is compiled.
float energy(std::span<const float> frame) {
    float sum = 0;
    for (const float sample : frame) sum += sample * sample;
    return sum;
}

}  // namespace

std::size_t quietestCutIndex(std::span<const float> samples, std::size_t searchLength) {
    const std::size_t count = samples.size();
    const std::size_t first = std::max(frameLength, count > searchLength ? count - searchLength : 0);
    if (first + frameLength > count) return count;
    std::size_t best = first;
    float bestEnergy = energy(samples.subspan(first, frameLength));
    for (std::size_t start = first + frameLength; start + frameLength <= count; start += frameLength) {
        const float candidate = energy(samples.subspan(start, frameLength));
        if (candidate < bestEnergy) {
            best = start;
            bestEnergy = candidate;
        }
    }
    return best + frameLength / 2;
}

}  // namespace tovira
