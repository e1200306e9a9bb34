#pragma once

#include <cstddef>
#include <vector>

namespace tovira {

// Rotary position embedding in the rotate-half layout: pair j of a head of
// size D is (x[j], x[j + D/2]), turned by the angle position · f_j. A
// frequency of 0 leaves its pair as it is, which is how a partially rotated
// head is described.
class RotaryEmbedding {
public:
    // Every pair rotated: f_j = theta^(-2j/D).
    static RotaryEmbedding full(std::size_t headDim, double theta);
    // The first `rotatedPairs` pairs rotated with the exponent over the whole
    // head, f_j = theta^(-2j/D); the others not at all.
    static RotaryEmbedding proportional(std::size_t headDim, std::size_t rotatedPairs, double theta);

    std::size_t headDim() const { return frequencies_.size() * 2; }
    const std::vector<double>& frequencies() const { return frequencies_; }

    // Rotates one head's vector for its absolute position.
    void apply(float* head, std::size_t position) const;

    // The turn of every pair at one position, `headDim() / 2` cosines and as
    // many sines, so that the heads and layers of a token share them.
    void angles(std::size_t position, float* cosines, float* sines) const;
    // Rotates one head's vector by turns that angles() gave.
    void apply(float* head, const float* cosines, const float* sines) const;

private:
    explicit RotaryEmbedding(std::vector<double> frequencies) : frequencies_(std::move(frequencies)) {}

    std::vector<double> frequencies_;
};

}  // namespace tovira
