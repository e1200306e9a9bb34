/*
 * Turns audio buffers of one format into 32-bit float buffers of another through libsoxr. The
 * factory checks the formats and creates a resampler only where the rates differ. Each call to
 * convert then gathers the input as interleaved floats in the output's channels, passes them
 * through the resampler or straight on, and queues the result. The queue outlives the call: what
 * doesn't fit in the output buffer comes out first next time, so the buffers of one stream have to
 * go through the same conversion in order.
 */
#include "platform/linux/audio/soxr_audio_converter.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tovira {
namespace {

// soxr_t is itself a pointer type, so the alias below strips the pointer for unique_ptr to add it
// back.
struct SoxrDelete {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDelete>;

// Full scale is ±1 for every kind.
float toFloat(float sample) { return sample; }
float toFloat(double sample) { return static_cast<float>(sample); }
// Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1, so no sample leaves the
// range.
float toFloat(std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; }
// A double holds every 32-bit integer exactly, so the only rounding is in the final cast to float.
float toFloat(std::int32_t sample) { return static_cast<float>(static_cast<double>(sample) / 2147483648.0); }

// Carries state from one convert to the next: the resampler's own history and the pending frames.
// The vectors are members so that their storage is reused from buffer to buffer.
class SoxrConversion final : public AudioConversion {
public:
    SoxrConversion(const AudioFormat& input, const AudioFormat& output, bool downmix, Resampler resampler)
        : input_(input), output_(output), mix_(downmix && output.channelCount == 1), resampler_(std::move(resampler)) {}

    const AudioFormat& inputFormat() const override { return input_; }
    const AudioFormat& outputFormat() const override { return output_; }

    // Takes in the whole input whatever room the output has. The output's frame length tells how
    // many frames came back, which can be fewer than the input yields, or none while the resampler
    // is still holding them.
    void convert(const AudioBuffer& input, AudioBuffer& output) override {
        // Both formats are checked before anything is gathered, so a mismatched buffer leaves the
        // pending frames and the resampler as they were.
        if (input.format() != input_) throw std::invalid_argument("the buffer is not in the conversion's input format");
        if (output.format() != output_) {
            throw std::invalid_argument("the buffer is not in the conversion's output format");
        }
        switch (input_.sampleKind) {
            case SampleKind::float32: gather<float>(input); break;
            case SampleKind::float64: gather<double>(input); break;
            case SampleKind::int16: gather<std::int16_t>(input); break;
            case SampleKind::int32: gather<std::int32_t>(input); break;
        }
        if (resampler_) {
            resample(input.frameLength());
        } else {
            // Appended, not assigned: frames that an earlier output had no room for still stand at
            // the front.
            pending_.insert(pending_.end(), gathered_.begin(), gathered_.end());
        }
        deliver(output);
    }

private:
    std::size_t channels() const { return output_.channelCount; }

    // The input's frames as interleaved floats in the output's channels.
    template <typename Sample>
    void gather(const AudioBuffer& input) {
        const std::size_t frames = input.frameLength();
        const std::size_t inputChannels = input_.channelCount;
        std::vector<const Sample*> first(inputChannels);
        // Interleaved samples all lie in plane 0, so a channel starts at its own index and steps
        // over the others; planar ones step by 1. In interleaved stereo, frame 3 of channel 1 is
        // sample 1 + 3 * 2 = 7.
        const std::size_t stride = input_.interleaved ? inputChannels : 1;
        for (std::size_t channel = 0; channel < inputChannels; ++channel) {
            first[channel] = input_.interleaved ? input.samples<Sample>(0).data() + channel
                                                : input.samples<Sample>(channel).data();
        }
        gathered_.resize(frames * channels());
        if (mix_) {
            // The mix is the average, not the sum, so full-scale channels cannot push it past full
            // scale: 0.5 and -0.25 give 0.125. The output has one channel here, so the frame
            // number alone is the index.
            const float scale = 1.0f / static_cast<float>(inputChannels);
            for (std::size_t frame = 0; frame < frames; ++frame) {
                float sum = 0;
                for (std::size_t channel = 0; channel < inputChannels; ++channel) {
                    sum += toFloat(first[channel][frame * stride]);
                }
                gathered_[frame] = sum * scale;
            }
            return;
        }
        // The same channels, or the first one alone.
        for (std::size_t channel = 0; channel < channels(); ++channel) {
            const Sample* samples = first[channel];
            for (std::size_t frame = 0; frame < frames; ++frame) {
                gathered_[frame * channels() + channel] = toFloat(samples[frame * stride]);
            }
        }
    }

    // Runs the gathered frames through the resampler into the pending
    // output, taking more output until the resampler has none ready.
    void resample(std::size_t frames) {
        // Output frames per input frame: 48000 to 16000 Hz gives 1/3.
        const double ratio = output_.sampleRate / input_.sampleRate;
        std::size_t used = 0;
        for (;;) {
            // Room for what the remaining input should yield, plus 256 frames for output the
            // resampler held back earlier. For 960 frames at a ratio of 1/3 that is 320 + 256 =
            // 576. It is computed anew on each pass, since the input left shrinks.
            const std::size_t room = static_cast<std::size_t>(std::ceil(double(frames - used) * ratio)) + 256;
            resampled_.resize(room * channels());
            // Never a null input, which would tell the resampler that the
            // stream ended and make it flush.
            static const std::array<float, 1> none{};
            const float* from = frames > used ? gathered_.data() + used * channels() : none.data();
            std::size_t taken = 0;
            std::size_t made = 0;
            const soxr_error_t error =
                soxr_process(resampler_.get(), from, frames - used, &taken, resampled_.data(), room, &made);
            if (error != nullptr) throw AudioConversionError(std::string("resampling failed: ") + error);
            // Only the frames made are kept; the rest of the resized vector is unused room.
            pending_.insert(pending_.end(), resampled_.begin(),
                            resampled_.begin() + static_cast<std::ptrdiff_t>(made * channels()));
            used += taken;
            // Done only when the input is used up and the output was not filled. A full output may
            // mean that more is ready, so another pass asks with no input.
            if (used >= frames && made < room) return;
            // A pass that neither takes nor makes anything would repeat forever.
            if (taken == 0 && made == 0) return;
        }
    }

    // Hands out the oldest pending frames, as many as the output can hold, and keeps the rest:
    // with 1000 pending and a capacity of 480, 480 go out and 520 stay.
    void deliver(AudioBuffer& output) {
        const std::size_t ready = pending_.size() / channels();
        const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(ready, output.frameCapacity()));
        output.setFrameLength(frames);
        // A single plane, mono or interleaved, has the same layout as the pending samples and is
        // copied as it is; otherwise each channel is picked out into its own plane.
        if (output_.planeCount() == 1) {
            std::copy_n(pending_.begin(), std::size_t{frames} * channels(), output.samples<float>(0).begin());
        } else {
            for (std::size_t channel = 0; channel < channels(); ++channel) {
                const std::span<float> plane = output.samples<float>(channel);
                for (std::size_t frame = 0; frame < frames; ++frame) {
                    plane[frame] = pending_[frame * channels() + channel];
                }
            }
        }
        // Whole frames are removed, so the queue always begins at channel 0 of a frame.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames * channels()));
    }

    AudioFormat input_;
    AudioFormat output_;
    bool mix_;
    Resampler resampler_;  // none when the rate stays
    std::vector<float> gathered_;
    std::vector<float> resampled_;
    std::vector<float> pending_;  // converted, not yet handed out
};

}  // namespace

// Formats that cannot be converted are refused here, with AudioConversionError, before a resampler
// exists. The downmix flag matters only for a mono output; without it, mono is the input's first
// channel.
std::unique_ptr<AudioConversion> SoxrAudioConverter::makeConversion(const AudioFormat& input,
                                                                    const AudioFormat& output, bool downmix) {
    if (!input.isValid() || !output.isValid()) throw AudioConversionError("a conversion needs valid formats");
    if (output.sampleKind != SampleKind::float32) {
        throw AudioConversionError("conversions give 32-bit float samples only");
    }
    // Two channels to two or to one pass; one to two is refused, as gathering would read a channel
    // that the input lacks.
    if (output.channelCount != 1 && output.channelCount != input.channelCount) {
        throw AudioConversionError("conversions keep the channels or make one of them (" +
                                   std::to_string(input.channelCount) + " to " +
                                   std::to_string(output.channelCount) + " asked)");
    }
    Resampler resampler;
    if (input.sampleRate != output.sampleRate) {
        soxr_error_t error = nullptr;
        // Interleaved floats on both sides, matching the gathered and the resampled vectors.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        // Created with the output's channel count, because the channels are already mixed or
        // picked when the frames get here.
        resampler.reset(
            soxr_create(input.sampleRate, output.sampleRate, output.channelCount, &error, &io, &quality, &runtime));
        if (error != nullptr || !resampler) {
            throw AudioConversionError(std::string("no resampler: ") + (error != nullptr ? error : "unknown"));
        }
    }
    return std::make_unique<SoxrConversion>(input, output, downmix, std::move(resampler));
}

}  // namespace tovira
