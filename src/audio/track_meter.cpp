#include "audio/track_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

namespace tovira {
namespace {

// Eight running sums the compiler can keep in one vector register.
float sumOfSquares(std::span<const float> samples) {
    constexpr std::size_t lanes = 8;
    std::array<float, lanes> sums{};
    const std::size_t whole = samples.size() / lanes * lanes;
    for (std::size_t index = 0; index < whole; index += lanes) {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            sums[lane] += samples[index + lane] * samples[index + lane];
        }
    }
    for (std::size_t index = whole; index < samples.size(); ++index) sums[0] += samples[index] * samples[index];
    float sum = 0;
    for (const float lane : sums) sum += lane;
    return sum;
}

}  // namespace

void TrackMeter::update(const AudioBuffer& buffer, std::uint64_t hostTime) {
    lastBuffer = hostTime;
    if (buffer.format().sampleKind != SampleKind::float32) return;
    double sum = 0;
    std::size_t count = 0;
    // Every channel counts alike, however the buffer lays them out.
    for (std::size_t plane = 0; plane < buffer.format().planeCount(); ++plane) {
        const std::span<const float> samples = buffer.samples<float>(plane);
        sum += sumOfSquares(samples);
        count += samples.size();
    }
    if (count == 0) return;
    const double meanSquare = sum / double(count);
    // A buffer with a sample that is not a number measures as nothing.
    if (std::isnan(meanSquare)) return;
    if (meanSquare > 0) lastSound = hostTime;
    const double rms = std::max(std::sqrt(meanSquare), 1e-6);
    level = static_cast<float>(std::clamp((20 * std::log10(rms) + 60) / 60, 0.0, 1.0));
}

}  // namespace tovira
