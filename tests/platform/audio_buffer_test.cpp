/*
 * Pins down the contract of AudioBuffer: how make and wrap lay out planar and interleaved samples,
 * which requests they refuse and in what way, and that moving a buffer leaves its samples where
 * they were.
 */
#include "platform/audio_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace tovira {
namespace {

TEST(AudioBufferTest, OwnedBuffersStartZeroedWithAPlanePerChannelOrOneInterleaved) {
    auto planar = AudioBuffer::make({48000, 2, SampleKind::float32, false}, 480);
    ASSERT_TRUE(planar);
    EXPECT_EQ(planar->frameCapacity(), 480u);
    EXPECT_EQ(planar->frameLength(), 0u);
    // samples() spans the frame length, not the capacity, and a new buffer has length 0, so the
    // length is raised before the planes are inspected.
    planar->setFrameLength(480);
    for (std::size_t plane : {0, 1}) {
        const auto samples = planar->samples<float>(plane);
        EXPECT_EQ(samples.size(), 480u);
        EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.0f), 480);
    }
    // The planes do not overlap.
    planar->samples<float>(0).back() = 1;
    EXPECT_EQ(planar->samples<float>(1).front(), 0);
    EXPECT_THROW(planar->samples<float>(2), std::out_of_range);

    auto interleaved = AudioBuffer::make({44100, 2, SampleKind::int16, true}, 100);
    ASSERT_TRUE(interleaved);
    interleaved->setFrameLength(10);
    // 10 frames of 2 channels give 20 values in the single plane, although there is room for 100
    // frames.
    EXPECT_EQ(interleaved->samples<std::int16_t>(0).size(), 20u);
    EXPECT_THROW(interleaved->samples<std::int16_t>(1), std::out_of_range);
    EXPECT_THROW(interleaved->samples<float>(0), std::invalid_argument);
    EXPECT_THROW(interleaved->setFrameLength(101), std::out_of_range);
}

TEST(AudioBufferTest, CannotBeMadeForAnInvalidFormatOrASizeBeyondMemory) {
    const AudioFormat formats[] = {
        {0, 1, SampleKind::float32, false},
        {std::nan(""), 1, SampleKind::float32, false},
        {-48000, 1, SampleKind::float32, false},
        {48000, 0, SampleKind::float32, false},
    };
    for (const AudioFormat& format : formats) EXPECT_FALSE(AudioBuffer::make(format, 16));
    // About 2^31 channels times 2^32 frames times 8 bytes is 2^66 bytes, more than a 64-bit size
    // can hold. The request must be refused rather than wrap round to a small allocation.
    EXPECT_FALSE(AudioBuffer::make({48000, 0x7fffffff, SampleKind::float64, false}, 0xffffffff));
    EXPECT_FALSE(AudioBuffer::make({48000, 0x7fffffff, SampleKind::float64, true}, 0xffffffff));
}

TEST(AudioBufferTest, AWrappedBufferUsesTheMemoryItIsGiven) {
    std::array<float, 4> left{1, 2, 3, 4};
    std::array<float, 4> right{5, 6, 7, 8};
    void* planes[] = {left.data(), right.data()};
    AudioBuffer wrapped = AudioBuffer::wrap({48000, 2, SampleKind::float32, false}, planes, 4);
    EXPECT_EQ(wrapped.frameLength(), 4u);
    EXPECT_EQ(wrapped.frameCapacity(), 4u);
    EXPECT_EQ(wrapped.samples<float>(1).data(), right.data());
    wrapped.samples<float>(0)[2] = 30;
    EXPECT_EQ(left[2], 30);

    AudioBuffer moved = std::move(wrapped);
    EXPECT_EQ(moved.samples<float>(0).data(), left.data());
    // Interleaved samples share one plane, so two pointers contradict the format. wrap reports bad
    // arguments by throwing, where make returns an empty result.
    EXPECT_THROW(AudioBuffer::wrap({48000, 2, SampleKind::float32, true}, planes, 4), std::invalid_argument);
    EXPECT_THROW(AudioBuffer::wrap({0, 2, SampleKind::float32, false}, planes, 4), std::invalid_argument);
}

TEST(AudioBufferTest, AMovedBufferKeepsItsSamples) {
    auto buffer = AudioBuffer::make({16000, 1, SampleKind::float32, false}, 8);
    buffer->setFrameLength(8);
    buffer->samples<float>(0)[7] = 0.5f;
    // Taken before the move, so that the comparison below shows the storage was handed over and
    // not copied.
    const float* samples = buffer->samples<float>(0).data();
    AudioBuffer moved = std::move(*buffer);
    EXPECT_EQ(moved.samples<float>(0).data(), samples);
    EXPECT_EQ(moved.samples<float>(0)[7], 0.5f);
}

}  // namespace
}  // namespace tovira
