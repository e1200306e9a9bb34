#pragma once

#include <cstddef>
#include <vector>

namespace tovira::mil {

// What the joint network decides at one frame with the current prediction.
struct JointDecision {
    int token = 0;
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
};

// Where decoding stands: the frame it goes on from, and whether the
// prediction network has been started on the blank. Windows of one audio
// decode through one cursor (its frame moved into each window's own
// numbering), so that the prediction network's state and last token carry
// from each window into the next.
struct TdtCursor {
    std::size_t frame = 0;
    bool started = false;
};

// Greedy token-and-duration decoding from the cursor's frame up to
// `frames`: the prediction network starts on the blank (once a cursor); at
// each frame a blank advances by its duration (at least 1), a token is
// emitted, fed back to the prediction network and advances by its
// duration, which may be 0 to emit again at the same frame, at most
// `maxSymbolsPerFrame` times. The cursor is left at the first frame not
// decoded (at or past `frames`).
std::vector<TdtToken> decodeTdtGreedy(TdtSteps& steps, TdtCursor& cursor, std::size_t frames, int blank,
                                      int maxSymbolsPerFrame = 10);
// The same over `frames` frames from a fresh start.
std::vector<TdtToken> decodeTdtGreedy(TdtSteps& steps, std::size_t frames, int blank, int maxSymbolsPerFrame = 10);

}  // namespace tovira::mil
