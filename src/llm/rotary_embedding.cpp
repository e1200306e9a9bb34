/*
 * Computes one frequency per pair when the embedding is made and turns head vectors by them.
 * angles() gives the cosines and sines for a position, and the apply() that takes them does the
 * rotation; the apply() that takes a position runs both in turn.
 */
#include "llm/rotary_embedding.h"

#include <cmath>

namespace tovira {

RotaryEmbedding RotaryEmbedding::full(std::size_t headDim, double theta) {
    return proportional(headDim, headDim / 2, theta);
}

RotaryEmbedding RotaryEmbedding::proportional(std::size_t headDim, std::size_t rotatedPairs, double theta) {
    // With a head of 8 and theta 10000 the frequencies are 1, 0.1, 0.01 and 0.001; with only 2
    // rotated pairs the last two stay 0.
    std::vector<double> frequencies(headDim / 2, 0.0);
    for (std::size_t j = 0; j < rotatedPairs && j < frequencies.size(); ++j) {
        frequencies[j] = std::pow(theta, -2.0 * double(j) / double(headDim));
    }
    return RotaryEmbedding(std::move(frequencies));
}

void RotaryEmbedding::apply(float* head, std::size_t position) const {
    // Allocates on each call; for many heads at one position, call angles() once and share its
    // result.
    std::vector<float> cosines(frequencies_.size()), sines(frequencies_.size());
    angles(position, cosines.data(), sines.data());
    apply(head, cosines.data(), sines.data());
}

void RotaryEmbedding::angles(std::size_t position, float* cosines, float* sines) const {
    for (std::size_t j = 0; j < frequencies_.size(); ++j) {
        // In double: positions reach tens of thousands, where a float angle
        // would lose the low frequencies' precision.
        const double angle = double(position) * frequencies_[j];
        cosines[j] = frequencies_[j] == 0.0 ? 1.0f : float(std::cos(angle));
        sines[j] = frequencies_[j] == 0.0 ? 0.0f : float(std::sin(angle));
    }
}

void RotaryEmbedding::apply(float* head, const float* cosines, const float* sines) const {
    const std::size_t half = frequencies_.size();
    for (std::size_t j = 0; j < half; ++j) {
        // Both halves are read before either is written, since the second line still needs the old
        // `a`.
        const float a = head[j];
        const float b = head[j + half];
        head[j] = a * cosines[j] - b * sines[j];
        head[j + half] = a * sines[j] + b * cosines[j];
    }
}

}  // namespace tovira
