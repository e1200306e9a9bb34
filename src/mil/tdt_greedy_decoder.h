#pragma once

#include <cstddef>
#include <vector>

namespace tovira::mil {

// What the joint network decides at one frame with the current prediction.
struct JointDecision {
    int token = 0;
    float probability = 0;
    // Frames to advance: an entry of the duration bins.
    int duration = 0;
};

// The two networks the greedy loop steps through: the prediction network
// (decoder) that holds the last emitted token's state, and the joint
// network over one encoder frame and that prediction.
class TdtSteps {
public:
    virtual ~TdtSteps() = default;
    // Feeds `token` to the prediction network, updating its output and state.
    virtual void predict(int token) = 0;
    virtual JointDecision joint(std::size_t frame) = 0;
};

struct TdtToken {
    int token = 0;
    std::size_t frame = 0;
    int duration = 0;
    float probability = 0;
};

// Greedy token-and-duration decoding over `frames` encoder frames: the
// prediction network starts on the blank; at each frame a blank advances by
// its duration (at least 1), a token is emitted, fed back to the
// prediction network and advances by its duration, which may be 0 to emit
// again at the same frame, at most `maxSymbolsPerFrame` times.
std::vector<TdtToken> decodeTdtGreedy(TdtSteps& steps, std::size_t frames, int blank, int maxSymbolsPerFrame = 10);

}  // namespace tovira::mil
