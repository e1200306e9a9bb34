#pragma once

#include <cstddef>
#include <vector>

#include "mil/parakeet_programs.h"
#include "mil/tdt_greedy_decoder.h"

namespace tovira::mil {

// The prediction network's state and output after the last token it was
// fed, and where decoding stands; one a recognition, carried through all of
// its windows.
struct ParakeetDecoderState {
    Tensor hidden, cell, prediction;
    TdtCursor cursor;
};

// Greedy decoding of one window's encoder output (`encoder` [1, width,
// frames]) with the package's prediction and joint networks, from the
// state's cursor up to frame `end`; the state is left where the window
// ended, for the next one.
std::vector<TdtToken> decodeParakeetWindow(const ParakeetPrograms& programs, const Tensor& encoded, ParakeetDecoderState& state,
                                           std::size_t end);

}  // namespace tovira::mil
