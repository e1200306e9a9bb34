#pragma once

#include <cstddef>
#include <memory>

#include "mil/op_inputs.h"
#include "platform/speech_toolkit.h"

namespace tovira::math {
class ThreadPool;
}

namespace tovira {

// The speech toolkit on Linux: runs a speech package's compiled programs
// (Preprocessor, Encoder, Decoder, JointDecisionv3, as `.mlmodelc`
// folders) with our own interpreter, on the CPU. Audio is recognized in
// windows of the preprocessor's input length that overlap by 2/15 of a
// window; decoding runs through the windows as through one audio, each
// window going on from the frame, the prediction network's state and the
// last token the one before left at the middle of their overlap, so that a
// token heard in an overlap is kept once. Both versions load the same way; the version only picks the
// encoder's folder ("Encoder.mlmodelc" for ultra, "Encoder_v2.mlmodelc" for
// v3, the other one when that is missing).
class ParakeetSpeechToolkit final : public SpeechToolkit {
public:
    // `threads` for the kernels and the matrix products; 0 means one per core.
    explicit ParakeetSpeechToolkit(std::size_t threads = 0,
                                   mil::ProductArithmetic arithmetic = mil::ProductArithmetic::integer);
    ~ParakeetSpeechToolkit() override;

    // Throws SpeechToolkitError (modelInvalid) naming the file at fault.
    std::unique_ptr<SpeechModels> loadModels(const std::filesystem::path& folder, SpeechModelVersion version) override;
    // A std::invalid_argument for models another toolkit loaded.
    std::unique_ptr<SpeechRecognizer> makeRecognizer(std::unique_ptr<SpeechModels> models) override;
    // Pieces that begin with the word marker "▁" start a word; the others
    // (word endings, punctuation) join the word before.
    std::vector<TimedWord> timedWords(const SpeechRecognition& recognition) const override;

private:
    std::shared_ptr<math::ThreadPool> pool_;
    mil::ProductArithmetic arithmetic_;
};

}  // namespace tovira
