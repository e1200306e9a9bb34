/*
 * Puts the package's prediction and joint networks behind the two calls the greedy decoder makes,
 * for one window of encoder output. The step object only refers to the caller's state, so what
 * predict stores there is what the next window starts from. joint reads the prediction that
 * predict stored last, in this window or an earlier one.
 */
#include "mil/parakeet_window_decoder.h"

namespace tovira::mil {
namespace {

// The joint network gives an index into this table; here index and duration agree, bin 3 being 3.
constexpr int durationBins[] = {0, 1, 2, 3, 4};

// The prediction and joint networks of one window.
class WindowSteps final : public TdtSteps {
public:
    WindowSteps(const ParakeetPrograms& programs, const Tensor& encoded, ParakeetDecoderState& state)
        : programs_(programs), encoded_(encoded), state_(state.hidden), cell_(state.cell), prediction_(state.prediction) {
        // A state that already has the network's shape is carried over from the window before; any
        // other is replaced by a fresh one.
        if (state_.shape != programs.stateShape) state_ = Tensor::floating(programs.stateShape);
        if (cell_.shape != programs.stateShape) cell_ = Tensor::floating(programs.stateShape);
    }

    void predict(int token) override {
        Model::Values inputs;
        inputs.emplace("targets", Tensor::integer({1, 1}, {token}));
        inputs.emplace("target_length", Tensor::integer({1}, {1}));
        inputs.emplace("h_in", std::move(state_));
        inputs.emplace("c_in", std::move(cell_));
        auto outputs = programs_.decoder->run(inputs);
        prediction_ = std::move(outputs.at("decoder"));
        state_ = std::move(outputs.at("h_out"));
        cell_ = std::move(outputs.at("c_out"));
        // Only the shape is relabelled, the values staying in order, which is sound as long as the
        // count below agrees.
        prediction_.shape = programs_.decoderStepShape;
        if (prediction_.count() != elementCount(programs_.decoderStepShape) || !prediction_.isFloat())
            throw SpeechToolkitError::modelInvalid(programs_.folder, "вихід декодера не підходить до входу об'єднавчої мережі");
    }

    JointDecision joint(std::size_t frame) override {
        const auto width = std::size_t(encoded_.shape[1]), frames = std::size_t(encoded_.shape[2]);
        Tensor step = Tensor::floating(programs_.encoderStepShape);
        if (step.count() != width)
            throw SpeechToolkitError::modelInvalid(programs_.folder, "вихід енкодера не підходить до входу об'єднавчої мережі");
        // The frames of one channel lie together: with 100 frames, channel 2 of frame 5 is element
        // 205.
        for (std::size_t d = 0; d < width; ++d) step.floats[d] = encoded_.floats[d * frames + frame];
        Model::Values inputs;
        inputs.emplace("encoder_step", std::move(step));
        // Copied, not moved, since several frames may be joined with one prediction.
        inputs.emplace("decoder_step", prediction_);
        const auto outputs = programs_.joint->run(inputs, programs_.jointDecision);
        JointDecision decision;
        decision.token = int(outputs.at("token_id").at(0));
        const auto bin = std::int64_t(outputs.at("duration").at(0));
        if (bin < 0 || bin >= std::int64_t(std::size(durationBins)))
            throw SpeechToolkitError::modelInvalid(programs_.folder, "об'єднавча мережа дала тривалість поза межами: " + std::to_string(bin));
        decision.duration = durationBins[bin];
        return decision;
    }

private:
    const ParakeetPrograms& programs_;
    const Tensor& encoded_;
    Tensor &state_, &cell_, &prediction_;
};

}  // namespace

std::vector<TdtToken> decodeParakeetWindow(const ParakeetPrograms& programs, const Tensor& encoded, ParakeetDecoderState& state,
                                           std::size_t end) {
    WindowSteps steps(programs, encoded, state);
    return decodeTdtGreedy(steps, state.cursor, end, programs.vocabulary.blank());
}

}  // namespace tovira::mil
