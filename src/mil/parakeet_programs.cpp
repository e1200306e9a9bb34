/*
 * Loads the four models of a speech package, checks that the inputs and outputs used later are
 * declared, and runs the first two on a window of audio. Loading derives the window length, the
 * samples per encoder frame and the frames per window from the declared shapes, and refuses shapes
 * that cannot give them. Encoding then relies on those sizes: samples are cut or padded to one
 * window, go through the preprocessor, and its features go on to the encoder.
 */
#include "mil/parakeet_programs.h"

#include <algorithm>
#include <cmath>

namespace tovira::mil {
namespace {

// Where a program's input or output must be, with the size it declares.
const TensorType& declared(const Model& model, const std::filesystem::path& folder, const std::string& name, bool input) {
    const TensorType* type = input ? model.inputType(name) : model.outputType(name);
    if (!type)
        throw SpeechToolkitError::modelInvalid(folder / "model.mil", "у програмі " + (folder / "model.mil").string() + " немає " +
                                                                         (input ? "входу" : "виходу") + " «" + name + "»");
    return *type;
}

// A shape without dimensions gives -1, which the size checks in load refuse along with open sizes.
std::int64_t lastDimension(const TensorType& type) { return type.shape.empty() ? -1 : type.shape.back(); }

}  // namespace

std::unique_ptr<ParakeetPrograms> ParakeetPrograms::load(const std::filesystem::path& folder, SpeechModelVersion version,
                                                         math::ThreadPool* pool, ProductArithmetic arithmetic) {
    auto programs = std::make_unique<ParakeetPrograms>();
    programs->folder = folder;
    std::string encoderName = version == SpeechModelVersion::ultra ? "Encoder.mlmodelc" : "Encoder_v2.mlmodelc";
    const std::string otherName = version == SpeechModelVersion::ultra ? "Encoder_v2.mlmodelc" : "Encoder.mlmodelc";
    // The other encoder is taken only when the preferred one is missing and the other exists; with
    // neither, the preferred name stays for the load below.
    if (!std::filesystem::exists(folder / encoderName) && std::filesystem::exists(folder / otherName)) encoderName = otherName;
    programs->vocabulary = ParakeetVocabulary::load(folder / "parakeet_vocab.json");
    programs->preprocessor = Model::load(folder / "Preprocessor.mlmodelc", pool, arithmetic);
    programs->encoder = Model::load(folder / encoderName, pool, arithmetic);
    programs->decoder = Model::load(folder / "Decoder.mlmodelc", pool, arithmetic);
    programs->joint = Model::load(folder / "JointDecisionv3.mlmodelc", pool, arithmetic);

    const auto pre = folder / "Preprocessor.mlmodelc", enc = folder / encoderName, dec = folder / "Decoder.mlmodelc",
               joint = folder / "JointDecisionv3.mlmodelc";
    const auto window = lastDimension(declared(*programs->preprocessor, pre, "audio_signal", true));
    // Where the result is dropped, the call is there for its throw: a missing name fails at load
    // and not in the middle of a recognition.
    declared(*programs->preprocessor, pre, "audio_length", true);
    const auto melFrames = lastDimension(declared(*programs->preprocessor, pre, "mel", false));
    declared(*programs->encoder, enc, "mel", true);
    declared(*programs->encoder, enc, "mel_length", true);
    const auto encoderFrames = lastDimension(declared(*programs->encoder, enc, "encoder", false));
    declared(*programs->encoder, enc, "encoder_length", false);
    programs->stateShape = declared(*programs->decoder, dec, "h_in", true).shape;
    declared(*programs->decoder, dec, "targets", true);
    for (const char* name : {"decoder", "h_out", "c_out"}) declared(*programs->decoder, dec, name, false);
    programs->encoderStepShape = declared(*programs->joint, joint, "encoder_step", true).shape;
    programs->decoderStepShape = declared(*programs->joint, joint, "decoder_step", true).shape;
    for (const char* name : {"token_id", "token_prob", "duration"}) declared(*programs->joint, joint, name, false);
    programs->jointDecision = programs->joint->select({"token_id", "duration"});
    for (const auto& shape : {programs->stateShape, programs->encoderStepShape, programs->decoderStepShape})
        for (const auto dim : shape)
            if (dim < 0) throw SpeechToolkitError::modelInvalid(folder, "програми декодування мають відкриті розміри");
    // This has to come before the divisions below: one mel frame would make the hop's divisor
    // zero, and so would zero encoder frames for the ratio.
    if (window <= 1 || melFrames <= 1 || encoderFrames <= 0)
        throw SpeechToolkitError::modelInvalid(pre / "model.mil", "програми не називають довжини вікна та кадрів");
    // The feature hop is the window over its feature frames (one more with
    // centred frames); the encoder keeps every n-th of them.
    const auto hop = std::size_t(window) / std::size_t(melFrames - 1);
    // Rounded because the encoder's last frame may be partial: 240,000 samples with 1501 mel and
    // 188 encoder frames give a hop of 160 and a ratio of 7.98, so 8 and 1280 samples a frame;
    // cutting off would give 7.
    const auto subsampling = std::size_t(std::lround(double(melFrames) / double(encoderFrames)));
    programs->windowSamples = std::size_t(window);
    programs->frameSamples = hop * std::max<std::size_t>(1, subsampling);
    programs->windowFrames = std::size_t(encoderFrames);
    // A hop of zero ends here too. The recognizer steps its windows by this length and would never
    // reach the end of the audio with zero.
    if (programs->frameSamples == 0 || programs->frameSamples > programs->windowSamples)
        throw SpeechToolkitError::modelInvalid(pre / "model.mil", "довжина кадру енкодера хибна");
    return programs;
}

Model::Values ParakeetPrograms::preprocessorInputs(std::span<const float> window) const {
    // The recognizer passes all the samples left, so whatever lies past one window is ignored
    // here.
    const std::size_t count = std::min(window.size(), windowSamples);
    Tensor audio = Tensor::floating({1, std::int64_t(windowSamples)});
    std::copy_n(window.begin(), count, audio.floats.begin());
    Model::Values inputs;
    inputs.emplace("audio_signal", std::move(audio));
    // The length counts the real samples, without the padding.
    inputs.emplace("audio_length", Tensor::integer({1}, {std::int64_t(count)}));
    return inputs;
}

Model::Values ParakeetPrograms::encode(std::span<const float> window) const {
    auto features = preprocessor->run(preprocessorInputs(window));
    Model::Values inputs;
    inputs.emplace("mel", std::move(features.at("mel")));
    inputs.emplace("mel_length", std::move(features.at("mel_length")));
    auto encoded = encoder->run(inputs);
    const Tensor& frames = encoded.at("encoder");
    // The recognizer reads the frame count from the third dimension, so the rank is checked before
    // the result leaves.
    if (frames.rank() != 3 || !frames.isFloat())
        throw SpeechToolkitError::modelInvalid(folder, "вихід енкодера не має форми [1, ширина, кадри]");
    return encoded;
}

}  // namespace tovira::mil
