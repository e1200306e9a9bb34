/*
 * Runs a greedy transducer loop: each pass asks the joint network about one frame, and an emitted
 * token goes into the prediction network before the next joint call, so later decisions depend on
 * it.
 */
#include "mil/tdt_greedy_decoder.h"

namespace tovira::mil {

std::vector<TdtToken> decodeTdtGreedy(TdtSteps& steps, std::size_t frames, int blank, int maxSymbolsPerFrame) {
    TdtCursor cursor;
    return decodeTdtGreedy(steps, cursor, frames, blank, maxSymbolsPerFrame);
}

std::vector<TdtToken> decodeTdtGreedy(TdtSteps& steps, TdtCursor& cursor, std::size_t frames, int blank,
                                      int maxSymbolsPerFrame) {
    std::vector<TdtToken> tokens;
    if (!cursor.started) {
        steps.predict(blank);
        cursor.started = true;
    }
    std::size_t& frame = cursor.frame;
    int emittedHere = 0;
    while (frame < frames) {
        const JointDecision decision = steps.joint(frame);
        int advance = decision.duration < 0 ? 0 : decision.duration;
        if (decision.token == blank) {
            if (advance == 0) advance = 1;
        } else {
            tokens.push_back({decision.token, frame, decision.duration});
            steps.predict(decision.token);
            // Only zero-duration tokens count towards the cap. With a cap of 2, the second in a
            // row forces an advance of 1, which keeps the loop from staying on one frame.
            if (advance == 0 && ++emittedHere >= maxSymbolsPerFrame) advance = 1;
        }
        if (advance > 0) {
            frame += std::size_t(advance);
            emittedHere = 0;
        }
    }
    return tokens;
}

}  // namespace tovira::mil
