/*
 * Feeds generated signals through SoxrAudioConverter conversions and compares what comes out with
 * the same formula computed at the output rate. A test asks the converter for a conversion between
 * two formats, then most hand it to convertSignal, which fills input buffers through setSample,
 * converts them one after another and collects float samples per output channel. Resampled tones
 * are judged by largestError within a tolerance, while conversions at an unchanged rate must also
 * give the exact frame count. The last two tests call convert directly to check leftover audio and
 * refused formats.
 */
#include "platform/linux/audio/soxr_audio_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <vector>

namespace tovira {
namespace {

// Mono, planar float at 48000 Hz: the output format of the tests that don't need another rate,
// kind or channel count.
const AudioFormat track{48000, 1, SampleKind::float32, false};

double tone(double frequency, double seconds) { return std::sin(2 * std::numbers::pi * frequency * seconds); }

// Writes `value` as the format's sample for a channel and frame.
void setSample(AudioBuffer& buffer, std::size_t channel, std::size_t frame, double value) {
    // Interleaved audio keeps all channels in plane 0, so channel 1 of frame 3 in stereo is index
    // 3 * 2 + 1 = 7. Planar audio has one plane per channel, indexed by frame alone. For the
    // integer kinds the value must stay below 1.0, since 1.0 * 32768 is one more than an int16 can
    // hold.
    const AudioFormat& format = buffer.format();
    const std::size_t plane = format.interleaved ? 0 : channel;
    const std::size_t index = format.interleaved ? frame * format.channelCount + channel : frame;
    switch (format.sampleKind) {
        case SampleKind::float32: buffer.samples<float>(plane)[index] = static_cast<float>(value); break;
        case SampleKind::float64: buffer.samples<double>(plane)[index] = value; break;
        case SampleKind::int16:
            buffer.samples<std::int16_t>(plane)[index] = static_cast<std::int16_t>(std::lround(value * 32768));
            break;
        case SampleKind::int32:
            buffer.samples<std::int32_t>(plane)[index] = static_cast<std::int32_t>(std::lround(value * 2147483648.0));
            break;
    }
}

// Converts `seconds` of a signal (channel, time → value) delivered in
// buffers of `frames`, and gathers every output channel.
std::vector<std::vector<float>> convertSignal(AudioConversion& conversion, double seconds, std::uint32_t frames,
                                              double (*signal)(std::size_t channel, double time)) {
    const AudioFormat& input = conversion.inputFormat();
    const AudioFormat& output = conversion.outputFormat();
    auto in = AudioBuffer::make(input, frames);
    // Room for the frames expected at the output rate plus 64 spare: 441 frames from 44100 to
    // 48000 Hz need 480, so the buffer takes 544. The output must be float32, because the samples
    // are read back as float.
    auto out = AudioBuffer::make(output, std::uint32_t(std::ceil(frames * output.sampleRate / input.sampleRate)) + 64);
    std::vector<std::vector<float>> result(output.channelCount);
    const auto total = static_cast<std::int64_t>(seconds * input.sampleRate);
    for (std::int64_t first = 0; first < total; first += frames) {
        // The last buffer may be shorter: 4800 frames in buffers of 1000 end with one of 800.
        in->setFrameLength(static_cast<std::uint32_t>(std::min<std::int64_t>(frames, total - first)));
        for (std::size_t channel = 0; channel < input.channelCount; ++channel) {
            for (std::uint32_t frame = 0; frame < in->frameLength(); ++frame) {
                // Time counts from the start of the whole signal, not of the buffer, so the tone
                // runs on without a jump where buffers meet.
                setSample(*in, channel, frame, signal(channel, double(first + frame) / input.sampleRate));
            }
        }
        // The same output buffer is reused, so its frames are gathered before the next call. No
        // call with empty input follows the loop, so whatever the resampler still holds stays out
        // of the result.
        conversion.convert(*in, *out);
        for (std::size_t channel = 0; channel < output.channelCount; ++channel) {
            for (std::uint32_t frame = 0; frame < out->frameLength(); ++frame) {
                result[channel].push_back(output.interleaved ? out->samples<float>(0)[frame * output.channelCount + channel]
                                                             : out->samples<float>(channel)[frame]);
            }
        }
    }
    return result;
}

// The largest difference from `expected` at the output rate, leaving out the
// resampler's first milliseconds.
double largestError(const std::vector<float>& samples, double rate, double (*expected)(double time)) {
    double largest = 0;
    // Sample i is compared with the signal at i / rate, so a constant delay would count as error.
    // The 480 skipped samples are 10 ms at 48000 Hz and 30 ms at 16000 Hz. With 480 samples or
    // fewer the result is 0, which is why callers check the length too.
    for (std::size_t index = 480; index < samples.size(); ++index) {
        largest = std::max(largest, std::abs(samples[index] - expected(double(index) / rate)));
    }
    return largest;
}

TEST(SoxrAudioConverter, MixesStereoAt44100DownToMonoAt48000) {
    SoxrAudioConverter converter;
    const AudioFormat stereo{44100, 2, SampleKind::float32, true};
    auto conversion = converter.makeConversion(stereo, track, true);
    // Left a 440 Hz tone, right the same at half its level: their mean is the
    // tone at three quarters.
    const auto out = convertSignal(*conversion, 1.0, 441, [](std::size_t channel, double time) {
        return (channel == 0 ? 0.8 : 0.4) * tone(440, time);
    });
    ASSERT_EQ(out.size(), 1u);
    // Every frame comes out but the few the resampler holds back at the end.
    EXPECT_GT(out[0].size(), 48000u - 960);
    EXPECT_LE(out[0].size(), 48000u);
    EXPECT_LT(largestError(out[0], 48000, [](double time) { return 0.6 * tone(440, time); }), 2e-3);
}

struct Kind {
    const char* name;
    AudioFormat input;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class SoxrSampleKindTest : public ::testing::TestWithParam<Kind> {};

// With equal rates nothing is held back, so 0.1 s must give exactly 4800 frames. The expected
// value is the mean, not the sum: three channels give (0.5 - 0.25 + 0.125) / 3 = 0.125 times the
// tone. The tolerance of 1e-4 leaves room for int16 rounding, whose step is about 3e-5.
TEST_P(SoxrSampleKindTest, MixesEveryKindAndLayoutAtTheSameRate) {
    SoxrAudioConverter converter;
    auto conversion = converter.makeConversion(GetParam().input, track, true);
    const auto out = convertSignal(*conversion, 0.1, 1000, [](std::size_t channel, double time) {
        return (channel == 0 ? 0.5 : channel == 1 ? -0.25 : 0.125) * tone(1000, time);
    });
    const std::size_t channels = GetParam().input.channelCount;
    ASSERT_EQ(out[0].size(), 4800u);
    // The tone repeats every 48 frames, and 7 shares no factor with 48, so the sparse steps still
    // reach each phase of it.
    for (std::size_t frame = 0; frame < out[0].size(); frame += 7) {
        double sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel) {
            sum += (channel == 0 ? 0.5 : channel == 1 ? -0.25 : 0.125) * tone(1000, frame / 48000.0);
        }
        ASSERT_NEAR(out[0][frame], sum / double(channels), 1e-4) << "frame " << frame;
    }
}

// The last argument turns each name into part of the test's name, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SoxrSampleKindTest,
    ::testing::Values(Kind{"Int16Interleaved", {48000, 2, SampleKind::int16, true}},
                      Kind{"Int32Planar", {48000, 2, SampleKind::int32, false}},
                      Kind{"Float64ThreePlanes", {48000, 3, SampleKind::float64, false}},
                      Kind{"Float32Mono", {48000, 1, SampleKind::float32, true}}),
    [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

// The second channel is a ramp from 0, so mixing in any of it would move the result off 0.5; the
// first frame's mean would be 0.25. Since 0.5 is exact in float, the comparison can be exact.
TEST(SoxrAudioConverter, WithoutDownmixTakesTheFirstChannel) {
    SoxrAudioConverter converter;
    auto conversion = converter.makeConversion({48000, 2, SampleKind::float32, false}, track, false);
    const auto out = convertSignal(*conversion, 0.01, 480,
                                   [](std::size_t channel, double time) { return channel == 0 ? 0.5 : time; });
    ASSERT_EQ(out[0].size(), 480u);
    for (const float sample : out[0]) ASSERT_EQ(sample, 0.5f);
}

// The channels carry opposite tones: mixed together they would cancel to silence, and swapped they
// would be wrong by up to 1.0. Downmix is requested, yet two channels into two must stay separate.
TEST(SoxrAudioConverter, KeepsChannelsApartWhileResampling) {
    SoxrAudioConverter converter;
    const AudioFormat output{16000, 2, SampleKind::float32, false};
    auto conversion = converter.makeConversion({48000, 2, SampleKind::int16, true}, output, true);
    const auto out = convertSignal(*conversion, 0.5, 1024, [](std::size_t channel, double time) {
        return channel == 0 ? 0.5 * tone(300, time) : -0.5 * tone(300, time);
    });
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GT(out[0].size(), 8000u - 320);
    EXPECT_LT(largestError(out[0], 16000, [](double time) { return 0.5 * tone(300, time); }), 2e-3);
    EXPECT_LT(largestError(out[1], 16000, [](double time) { return -0.5 * tone(300, time); }), 2e-3);
}

TEST(SoxrAudioConverter, AudioThatDoesNotFitComesOutOfLaterCalls) {
    SoxrAudioConverter converter;
    auto conversion = converter.makeConversion({48000, 1, SampleKind::float64, false}, track, true);
    auto in = AudioBuffer::make(conversion->inputFormat(), 480);
    in->setFrameLength(480);
    // Multiples of 1/1024 in this range are exact in both double and float, so the samples can be
    // compared for equality later.
    for (std::size_t frame = 0; frame < 480; ++frame) in->samples<double>(0)[frame] = double(frame) / 1024;
    auto out = AudioBuffer::make(track, 200);
    std::vector<float> got;
    conversion->convert(*in, *out);
    got.insert(got.end(), out->samples<float>(0).begin(), out->samples<float>(0).end());
    EXPECT_EQ(out->frameLength(), 200u);
    // Empty input adds nothing new, so the later calls only hand out what is waiting: 200 frames
    // came first, then follow 200, 80 and 0, together 480. The third call shows that nothing is
    // repeated once the rest is out.
    in->setFrameLength(0);
    for (int call = 0; call < 3; ++call) {
        conversion->convert(*in, *out);
        got.insert(got.end(), out->samples<float>(0).begin(), out->samples<float>(0).end());
    }
    ASSERT_EQ(got.size(), 480u);
    for (std::size_t frame = 0; frame < got.size(); ++frame) ASSERT_EQ(got[frame], float(frame) / 1024);
}

TEST(SoxrAudioConverter, RefusesWhatItCannotMakeAndBuffersOfAnotherFormat) {
    SoxrAudioConverter converter;
    const AudioFormat stereo{44100, 2, SampleKind::float32, true};
    // Each request has one thing wrong: an int16 output, three channels out of two, and an input
    // rate of 0.
    EXPECT_THROW(converter.makeConversion(stereo, {48000, 1, SampleKind::int16, false}, true), AudioConversionError);
    EXPECT_THROW(converter.makeConversion(stereo, {48000, 3, SampleKind::float32, false}, true),
                 AudioConversionError);
    EXPECT_THROW(converter.makeConversion({0, 2, SampleKind::float32, true}, track, true), AudioConversionError);

    auto conversion = converter.makeConversion(stereo, track, true);
    auto mono = AudioBuffer::make(track, 16);
    // The mono buffer fits as output, so the input is what gets refused here; below, the input
    // fits and only the output has the wrong format.
    EXPECT_THROW(conversion->convert(*mono, *mono), std::invalid_argument);
    auto in = AudioBuffer::make(stereo, 16);
    auto wrongOut = AudioBuffer::make(stereo, 64);
    EXPECT_THROW(conversion->convert(*in, *wrongOut), std::invalid_argument);
}

}  // namespace
}  // namespace tovira
