#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

#include "mil/model.h"
#include "mil/parakeet_vocabulary.h"
#include "platform/speech_toolkit.h"

namespace tovira::math {
class ThreadPool;
}

namespace tovira::mil {

// The four compiled programs of a speech package (Preprocessor, Encoder,
// Decoder, JointDecisionv3) and what recognition reads of their interfaces.
struct ParakeetPrograms {
    std::unique_ptr<Model> preprocessor, encoder, decoder, joint;
    ParakeetVocabulary vocabulary{{}};
    std::filesystem::path folder;
    // The preprocessor's input, the samples of one encoder frame, and the
    // frames the encoder gives for a window: as the programs declare them.
    // The last frame reaches past the window (188 frames of 1280 samples for
    // 240,000 samples).
    std::size_t windowSamples = 0;
    std::size_t frameSamples = 0;
    std::size_t windowFrames = 0;
    Shape stateShape, encoderStepShape, decoderStepShape;
    // The joint network's outputs the decoding loop reads: the token and its
    // duration. A recognition keeps no probability and no other candidates,
    // so a run computes none (a softmax over the vocabulary and a sort of it
    // were a good part of a step).
    Model::Selection jointDecision;

    // The version only picks the encoder's folder ("Encoder.mlmodelc" for
    // ultra, "Encoder_v2.mlmodelc" for v3, the other one when that is
    // missing). Throws SpeechToolkitError (modelInvalid) naming the file at
    // fault. `pool` must outlive the programs.
    static std::unique_ptr<ParakeetPrograms> load(const std::filesystem::path& folder, SpeechModelVersion version,
                                                  math::ThreadPool* pool, ProductArithmetic arithmetic);

    // The preprocessor's inputs for a window of at most `windowSamples`
    // samples, zero-padded to its length.
    Model::Values preprocessorInputs(std::span<const float> window) const;
    // The encoder's output for the window: `encoder` [1, width, frames] and
    // `encoder_length`.
    Model::Values encode(std::span<const float> window) const;
};

}  // namespace tovira::mil
