/*
 * Checks that the buffers a device delivers are wrapped as one audio buffer when they fit the
 * format, and give nothing when they do not. A table pairs a format and raw buffers with the
 * expected frame count; the loop compares presence, length, format and the address of the samples.
 */
#include "audio/device_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tovira {
namespace {

struct Case {
    const char* name;
    AudioFormat format;
    std::vector<DeviceBuffer> input;
    std::optional<std::uint32_t> frames;  // none: nothing wrapped
};

TEST(DeviceInputTest, WrapsTheBuffersTheFormatHasPlanesFor) {
    std::vector<float> left(960), right(960);
    const AudioFormat interleaved{48000, 2, SampleKind::float32, true};
    const AudioFormat planar{48000, 2, SampleKind::float32, false};
    // This is 3840 bytes. An interleaved stereo frame takes 8 of them, which gives 480 frames; a
    // plane of one channel takes 4 a frame, which gives 960. Four bytes less, 3836, would end in
    // half a stereo frame.
    const std::uint32_t bytes = 960 * sizeof(float);
    const std::vector<Case> cases{
        {"interleaved: the first buffer", interleaved, {{2, bytes, left.data()}, {2, bytes, right.data()}}, 480},
        {"one buffer a channel", planar, {{1, bytes, left.data()}, {1, bytes, right.data()}}, 960},
        {"no buffer", interleaved, {}, std::nullopt},
        {"too few buffers", planar, {{1, bytes, left.data()}}, std::nullopt},
        {"another channel count", interleaved, {{1, bytes, left.data()}}, std::nullopt},
        {"part of a frame", interleaved, {{2, bytes - 4, left.data()}}, std::nullopt},
        {"no memory", interleaved, {{2, bytes, nullptr}}, std::nullopt},
        {"planes of unequal length", planar, {{1, bytes, left.data()}, {1, bytes / 2, right.data()}}, std::nullopt},
        {"an empty delivery", interleaved, {{2, 0, left.data()}}, 0},
    };
    for (const Case& test : cases) {
        const std::optional<AudioBuffer> buffer = wrapDeviceInput(test.format, test.input);
        ASSERT_EQ(buffer.has_value(), test.frames.has_value()) << test.name;
        // A refused input has nothing more to compare. An empty delivery goes on from here: it
        // gives a buffer of 0 frames, not nothing.
        if (!buffer) continue;
        EXPECT_EQ(buffer->frameLength(), *test.frames) << test.name;
        EXPECT_EQ(buffer->format(), test.format) << test.name;
        // Wrapped, not copied.
        if (*test.frames > 0) {
            EXPECT_EQ(buffer->samples<float>(0).data(), left.data()) << test.name;
        }
    }
}

}  // namespace
}  // namespace tovira
