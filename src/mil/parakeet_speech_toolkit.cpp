#include "mil/parakeet_speech_toolkit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "math/gemm.h"
#include "math/thread_pool.h"
#include "mil/parakeet_window_decoder.h"

namespace tovira {
namespace {

constexpr double sampleRate = 16'000;
const std::string wordMarker = "\u2581";

struct ParakeetModels final : SpeechModels {
    std::shared_ptr<math::ThreadPool> pool;
    std::unique_ptr<mil::ParakeetPrograms> programs;
};

class DecoderState final : public SpeechDecoderState {
public:
    mil::ParakeetDecoderState decoding;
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
        const mil::ParakeetPrograms& m = *models_->programs;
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
        mil::ParakeetDecoderState& decoding = state->decoding;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t first = starts[k] * frame;
            const auto encoded = m.encode(samples.subspan(std::min(first, samples.size())));
            const mil::Tensor& frames = encoded.at("encoder");
            const auto valid = std::size_t(std::clamp<double>(encoded.at("encoder_length").at(0), 0, double(frames.shape[2])));
            // Each window decodes up to the middle of its overlap with the
            // next and hands the prediction network's state, its last token
            // and the frame reached to the next one, which goes on from
            // there: the frames before the middle are context for its
            // encoder only. So a sentence across windows is decoded as one.
            const std::size_t end =
                k + 1 < starts.size() ? std::min(valid, starts[k + 1] + overlap / 2 - starts[k]) : valid;
            decoding.cursor.frame = reached > starts[k] ? reached - starts[k] : 0;
            const auto tokens = mil::decodeParakeetWindow(m, frames, decoding, end);
            reached = starts[k] + decoding.cursor.frame;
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
    models->programs = mil::ParakeetPrograms::load(folder, version, pool_.get(), arithmetic_);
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
