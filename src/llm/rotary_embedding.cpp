#include "llm/rotary_embedding.h"

#include <cmath>

namespace tovira {

RotaryEmbedding RotaryEmbedding::full(std::size_t headDim, double theta) {
    return proportional(headDim, headDim / 2, theta);
}

RotaryEmbedding RotaryEmbedding::proportional(std::size_t headDim, std::size_t rotatedPairs, double theta) {
    std::vector<double> frequencies(headDim / 2, 0.0);
    for (std::size_t j = 0; j < rotatedPairs && j < frequencies.size(); ++j) {
        frequencies[j] = std::pow(theta, -2.0 * double(j) / double(headDim));
    }
    return RotaryEmbedding(std::move(frequencies));
}

void RotaryEmbedding::apply(float* head, std::size_t position) const {
    const std::size_t half = frequencies_.size();
    for (std::size_t j = 0; j < half; ++j) {
        if (frequencies_[j] == 0.0) continue;
        // In double: positions reach tens of thousands, where a float angle
        // would lose the low frequencies' precision.
        const double angle = double(position) * frequencies_[j];
        const float c = float(std::cos(angle));
        const float s = float(std::sin(angle));
        const float a = head[j];
        const float b = head[j + half];
        head[j] = a * c - b * s;
        head[j + half] = a * s + b * c;
    }
}

}  // namespace tovira
