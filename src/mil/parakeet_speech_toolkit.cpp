#include "mil/parakeet_speech_toolkit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "math/gemm.h"
#include "math/thread_pool.h"
#include "mil/model.h"
#include "mil/parakeet_vocabulary.h"
#include "mil/tdt_greedy_decoder.h"

namespace tovira {
namespace {

using mil::Model;
using mil::Tensor;

constexpr double sampleRate = 16'000;
constexpr int durationBins[] = {0, 1, 2, 3, 4};
const std::string wordMarker = "\u2581";

// Where a program's input or output must be, with the size it declares.
const mil::TensorType& declared(const Model& model, const std::filesystem::path& folder, const std::string& name, bool input) {
    const mil::TensorType* type = input ? model.inputType(name) : model.outputType(name);
    if (!type)
        throw SpeechToolkitError::modelInvalid(folder / "model.mil", "у програмі " + (folder / "model.mil").string() + " немає " +
                                                                         (input ? "входу" : "виходу") + " «" + name + "»");
    return *type;
}

std::int64_t lastDimension(const mil::TensorType& type) { return type.shape.empty() ? -1 : type.shape.back(); }

struct ParakeetModels final : SpeechModels {
    std::shared_ptr<math::ThreadPool> pool;
    std::unique_ptr<Model> preprocessor, encoder, decoder, joint;
    mil::ParakeetVocabulary vocabulary{{}};
    std::filesystem::path folder;
    // The preprocessor's input, the samples of one encoder frame, and the
    // frames the encoder gives for a window: as the programs declare them.
    // The last frame reaches past the window (188 frames of 1280 samples for
    // 240,000 samples).
    std::size_t windowSamples = 0;
    std::size_t frameSamples = 0;
    std::size_t windowFrames = 0;
    mil::Shape stateShape, encoderStepShape, decoderStepShape;
};

// The prediction network's state and output after the last token it was
// fed, and where decoding stands; one a recognition call, carried through
// all of its windows.
class DecoderState final : public SpeechDecoderState {
public:
    Tensor hidden, cell, prediction;
    mil::TdtCursor cursor;
};

// The prediction and joint networks of one window.
class WindowSteps final : public mil::TdtSteps {
public:
    WindowSteps(const ParakeetModels& models, const Tensor& encoded, DecoderState& state)
        : models_(models), encoded_(encoded), state_(state.hidden), cell_(state.cell), prediction_(state.prediction) {
        if (state_.shape != models.stateShape) state_ = Tensor::floating(models.stateShape);
        if (cell_.shape != models.stateShape) cell_ = Tensor::floating(models.stateShape);
    }

    void predict(int token) override {
        Model::Values inputs;
        inputs.emplace("targets", Tensor::integer({1, 1}, {token}));
        inputs.emplace("target_length", Tensor::integer({1}, {1}));
        inputs.emplace("h_in", state_);
        inputs.emplace("c_in", cell_);
        auto outputs = models_.decoder->run(inputs);
        prediction_ = std::move(outputs.at("decoder"));
        state_ = std::move(outputs.at("h_out"));
        cell_ = std::move(outputs.at("c_out"));
        prediction_.shape = models_.decoderStepShape;
        if (prediction_.count() != mil::elementCount(models_.decoderStepShape) || !prediction_.isFloat())
            throw SpeechToolkitError::modelInvalid(models_.folder, "вихід декодера не підходить до входу об'єднавчої мережі");
    }

    mil::JointDecision joint(std::size_t frame) override {
        const auto width = std::size_t(encoded_.shape[1]), frames = std::size_t(encoded_.shape[2]);
        Tensor step = Tensor::floating(models_.encoderStepShape);
        if (step.count() != width)
            throw SpeechToolkitError::modelInvalid(models_.folder, "вихід енкодера не підходить до входу об'єднавчої мережі");
        for (std::size_t d = 0; d < width; ++d) step.floats[d] = encoded_.floats[d * frames + frame];
        Model::Values inputs;
        inputs.emplace("encoder_step", std::move(step));
        inputs.emplace("decoder_step", prediction_);
        const auto outputs = models_.joint->run(inputs);
        mil::JointDecision decision;
        decision.token = int(outputs.at("token_id").at(0));
        decision.probability = float(outputs.at("token_prob").at(0));
        const auto bin = std::int64_t(outputs.at("duration").at(0));
        if (bin < 0 || bin >= std::int64_t(std::size(durationBins)))
            throw SpeechToolkitError::modelInvalid(models_.folder, "об'єднавча мережа дала тривалість поза межами: " + std::to_string(bin));
        decision.duration = durationBins[bin];
        return decision;
    }

private:
    const ParakeetModels& models_;
    const Tensor& encoded_;
    Tensor &state_, &cell_, &prediction_;
};

class ParakeetRecognizer final : public SpeechRecognizer {
public:
    explicit ParakeetRecognizer(std::unique_ptr<ParakeetModels> models) : models_(std::move(models)) {}

    std::unique_ptr<SpeechDecoderState> makeDecoderState() override { return std::make_unique<DecoderState>(); }

    SpeechRecognition recognize(std::span<const float> samples, SpeechDecoderState& given) override {
        if (!models_) throw std::logic_error("recognizing with a recognizer that was cleaned up");
        auto* state = dynamic_cast<DecoderState*>(&given);
        if (!state) throw std::invalid_argument("a decoder state of another toolkit");
        if (samples.empty()) return {};
        const ParakeetModels& m = *models_;
        const std::size_t window = m.windowSamples, frame = m.frameSamples, windowFrames = m.windowFrames;
        const auto overlap = std::size_t(std::lround(double(windowFrames) * 2 / 15));
        const std::size_t hop = std::max<std::size_t>(1, windowFrames - overlap);
        // Another window only while the ones before leave samples out: audio
        // of the window's length is one window.
        std::vector<std::size_t> starts{0};
        while (starts.back() * frame + window < samples.size()) starts.push_back(starts.back() + hop);

        SpeechRecognition recognition;
        // The frame of the samples decoding goes on from.
        std::size_t reached = 0;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t first = starts[k] * frame;
            const std::size_t count = first < samples.size() ? std::min(window, samples.size() - first) : 0;
            Tensor audio = Tensor::floating({1, std::int64_t(window)});
            std::copy_n(samples.begin() + std::ptrdiff_t(first), count, audio.floats.begin());
            Model::Values inputs;
            inputs.emplace("audio_signal", std::move(audio));
            inputs.emplace("audio_length", Tensor::integer({1}, {std::int64_t(count)}));
            auto features = m.preprocessor->run(inputs);
            Model::Values encoderInputs;
            encoderInputs.emplace("mel", std::move(features.at("mel")));
            encoderInputs.emplace("mel_length", std::move(features.at("mel_length")));
            const auto encoded = m.encoder->run(encoderInputs);
            const Tensor& frames = encoded.at("encoder");
            if (frames.rank() != 3 || !frames.isFloat())
                throw SpeechToolkitError::modelInvalid(m.folder, "вихід енкодера не має форми [1, ширина, кадри]");
            const auto valid = std::size_t(std::clamp<double>(encoded.at("encoder_length").at(0), 0, double(frames.shape[2])));
            // Each window decodes up to the middle of its overlap with the
            // next and hands the prediction network's state, its last token
            // and the frame reached to the next one, which goes on from
            // there: the frames before the middle are context for its
            // encoder only. So a sentence across windows is decoded as one.
            const std::size_t end =
                k + 1 < starts.size() ? std::min(valid, starts[k + 1] + overlap / 2 - starts[k]) : valid;
            state->cursor.frame = reached > starts[k] ? reached - starts[k] : 0;
            WindowSteps steps(m, frames, *state);
            const auto tokens = mil::decodeTdtGreedy(steps, state->cursor, end, m.vocabulary.blank());
            reached = starts[k] + state->cursor.frame;
            for (const auto& token : tokens) {
                const std::size_t at = starts[k] + token.frame;
                recognition.tokenTimings.push_back(
                    {m.vocabulary.piece(token.token), double(at * frame) / sampleRate,
                     double((at + std::size_t(std::max(token.duration, 1))) * frame) / sampleRate});
            }
        }
        // A recognizer kept for dictation keeps no scratch between phrases.
        m.preprocessor->releaseScratch();
        m.encoder->releaseScratch();
        return recognition;
    }

    void cleanUp() noexcept override { models_.reset(); }

private:
    std::unique_ptr<ParakeetModels> models_;
};

}  // namespace

ParakeetSpeechToolkit::ParakeetSpeechToolkit(std::size_t threads, mil::ProductArithmetic arithmetic)
    : pool_(std::make_shared<math::ThreadPool>(threads)), arithmetic_(arithmetic) {
    // Our pool splits the large products; OpenBLAS's own threads would
    // only spin beside it.
    math::setGemmThreads(1);
}

ParakeetSpeechToolkit::~ParakeetSpeechToolkit() = default;

std::unique_ptr<SpeechModels> ParakeetSpeechToolkit::loadModels(const std::filesystem::path& folder, SpeechModelVersion version) {
    auto models = std::make_unique<ParakeetModels>();
    models->pool = pool_;
    models->folder = folder;
    std::string encoderName = version == SpeechModelVersion::ultra ? "Encoder.mlmodelc" : "Encoder_v2.mlmodelc";
    const std::string otherName = version == SpeechModelVersion::ultra ? "Encoder_v2.mlmodelc" : "Encoder.mlmodelc";
    if (!std::filesystem::exists(folder / encoderName) && std::filesystem::exists(folder / otherName)) encoderName = otherName;
    models->vocabulary = mil::ParakeetVocabulary::load(folder / "parakeet_vocab.json");
    models->preprocessor = Model::load(folder / "Preprocessor.mlmodelc", pool_.get(), arithmetic_);
    models->encoder = Model::load(folder / encoderName, pool_.get(), arithmetic_);
    models->decoder = Model::load(folder / "Decoder.mlmodelc", pool_.get(), arithmetic_);
    models->joint = Model::load(folder / "JointDecisionv3.mlmodelc", pool_.get(), arithmetic_);

    const auto pre = folder / "Preprocessor.mlmodelc", enc = folder / encoderName, dec = folder / "Decoder.mlmodelc",
               joint = folder / "JointDecisionv3.mlmodelc";
    const auto window = lastDimension(declared(*models->preprocessor, pre, "audio_signal", true));
    declared(*models->preprocessor, pre, "audio_length", true);
    const auto melFrames = lastDimension(declared(*models->preprocessor, pre, "mel", false));
    declared(*models->encoder, enc, "mel", true);
    declared(*models->encoder, enc, "mel_length", true);
    const auto encoderFrames = lastDimension(declared(*models->encoder, enc, "encoder", false));
    declared(*models->encoder, enc, "encoder_length", false);
    models->stateShape = declared(*models->decoder, dec, "h_in", true).shape;
    declared(*models->decoder, dec, "targets", true);
    for (const char* name : {"decoder", "h_out", "c_out"}) declared(*models->decoder, dec, name, false);
    models->encoderStepShape = declared(*models->joint, joint, "encoder_step", true).shape;
    models->decoderStepShape = declared(*models->joint, joint, "decoder_step", true).shape;
    for (const char* name : {"token_id", "token_prob", "duration"}) declared(*models->joint, joint, name, false);
    for (const auto& shape : {models->stateShape, models->encoderStepShape, models->decoderStepShape})
        for (const auto dim : shape)
            if (dim < 0) throw SpeechToolkitError::modelInvalid(folder, "програми декодування мають відкриті розміри");
    if (window <= 1 || melFrames <= 1 || encoderFrames <= 0)
        throw SpeechToolkitError::modelInvalid(pre / "model.mil", "програми не називають довжини вікна та кадрів");
    // The feature hop is the window over its feature frames (one more with
    // centred frames); the encoder keeps every n-th of them.
    const auto hop = std::size_t(window) / std::size_t(melFrames - 1);
    const auto subsampling = std::size_t(std::lround(double(melFrames) / double(encoderFrames)));
    models->windowSamples = std::size_t(window);
    models->frameSamples = hop * std::max<std::size_t>(1, subsampling);
    models->windowFrames = std::size_t(encoderFrames);
    if (models->frameSamples == 0 || models->frameSamples > models->windowSamples)
        throw SpeechToolkitError::modelInvalid(pre / "model.mil", "довжина кадру енкодера хибна");
    return models;
}

std::unique_ptr<SpeechRecognizer> ParakeetSpeechToolkit::makeRecognizer(std::unique_ptr<SpeechModels> models) {
    auto* ours = dynamic_cast<ParakeetModels*>(models.get());
    if (!ours) throw std::invalid_argument("speech models of another toolkit");
    models.release();
    return std::make_unique<ParakeetRecognizer>(std::unique_ptr<ParakeetModels>(ours));
}

std::vector<TimedWord> ParakeetSpeechToolkit::timedWords(const SpeechRecognition& recognition) const {
    std::vector<TimedWord> words;
    for (const auto& token : recognition.tokenTimings) {
        const bool starts = token.token.rfind(wordMarker, 0) == 0;
        if (starts || words.empty()) {
            words.push_back({starts ? token.token.substr(wordMarker.size()) : token.token, token.start, token.end});
        } else {
            words.back().text += token.token;
            words.back().end = token.end;
        }
    }
    return words;
}

}  // namespace tovira
