/*
 * Gives a meter one buffer per case and checks its level and its two times. A case describes the
 * buffer by format, length and a function for the samples; the test lays them out as the format
 * asks and updates a meter that already holds known values, which tells a field that was kept from
 * one that was set. Levels run from 0 at -60 dBFS to 1 at full scale: a full sine has an RMS of
 * -3.0103 dBFS, which gives (60 - 3.0103) / 60 = 0.94983.
 */
#include "audio/track_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>

namespace tovira {
namespace {

const AudioFormat mono{48000, 1, SampleKind::float32, false};

struct Case {
    const char* name;
    AudioFormat format;
    std::uint32_t frames;
    // The sample of a frame and channel.
    std::function<float(std::uint32_t frame, std::size_t channel)> sample;
    std::optional<float> level;  // none: kept
    bool sound;                  // lastSound moves to the buffer's time
};

void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }

class TrackMeterTest : public ::testing::TestWithParam<Case> {};

TEST_P(TrackMeterTest, MetersABuffer) {
    const Case& test = GetParam();
    auto buffer = AudioBuffer::make(test.format, test.frames);
    buffer->setFrameLength(test.frames);
    for (std::size_t channel = 0; channel < test.format.channelCount; ++channel) {
        for (std::uint32_t frame = 0; frame < test.frames; ++frame) {
            const float value = test.sample(frame, channel);
            // The one case with 16-bit samples is mono, so the frame alone serves as the index.
            if (test.format.sampleKind == SampleKind::int16) {
                buffer->samples<std::int16_t>(0)[frame] = static_cast<std::int16_t>(value * 32767);
            } else if (test.format.interleaved) {
                buffer->samples<float>(0)[frame * test.format.channelCount + channel] = value;
            } else {
                buffer->samples<float>(channel)[frame] = value;
            }
        }
    }
    // None of these values is a result that a case expects, so a field that was wrongly set or
    // wrongly kept shows.
    const TrackMeter before{0.3f, 100, 200};
    TrackMeter meter = before;
    meter.update(*buffer, 5000);
    // The buffer's time is taken in every case, even with no frames or with samples that cannot be
    // metered.
    EXPECT_EQ(meter.lastBuffer, 5000u);
    EXPECT_EQ(meter.lastSound, test.sound ? 5000u : before.lastSound);
    EXPECT_NEAR(meter.level, test.level.value_or(before.level), 1e-4);
}

// A period is 48 frames, so 4800 frames hold 100 whole periods and the RMS is that of a pure sine.
float sine(std::uint32_t frame, std::size_t) { return float(std::sin(2 * std::numbers::pi * 1000 * frame / 48000)); }

INSTANTIATE_TEST_SUITE_P(
    Buffers, TrackMeterTest,
    ::testing::Values(
        Case{"FullScaleSine", mono, 4800, sine, 0.94983f, true},
        // -60 dBFS is the floor.
        Case{"RmsOfOneThousandth", mono, 480, [](auto, auto) { return 0.001f; }, 0.0f, true},
        Case{"RmsAboveFullScale", mono, 480, [](auto, auto) { return -2.0f; }, 1.0f, true},
        Case{"Silence", mono, 480, [](auto, auto) { return 0.0f; }, 0.0f, false},
        // Any sample that is not zero is sound, however quiet.
        Case{"OneQuietSampleAmongZeros", mono, 513, [](std::uint32_t frame, auto) { return frame == 300 ? 0.001f : 0; },
             0.0f, true},
        // Channels are pooled: full scale in one of two is a mean square of 0.5.
        Case{"InterleavedStereo", {48000, 2, SampleKind::float32, true}, 480,
             [](auto, std::size_t channel) { return channel == 0 ? 1.0f : 0.0f; }, 0.94983f, true},
        Case{"PlanarStereo", {44100, 2, SampleKind::float32, false}, 441,
             [](auto, std::size_t channel) { return channel == 1 ? -1.0f : 0.0f; }, 0.94983f, true},
        Case{"SixteenBitSamples", {48000, 1, SampleKind::int16, true}, 480, sine, std::nullopt, false},
        Case{"NoFrames", mono, 0, sine, std::nullopt, false},
        Case{"NotANumber", mono, 480, [](auto, auto) { return std::nanf(""); }, std::nullopt, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tovira
