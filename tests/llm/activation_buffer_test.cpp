#include "llm/activation_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace tovira {
namespace {

// Resized as a vector is: growing keeps the floats, into new pages or
// within the pages it has, and what it adds reads zero, also where a
// shrunken buffer had other floats before.
TEST(ActivationBufferTest, KeepsItsFloatsAndAddsZerosAsAVectorDoes) {
    ActivationBuffer buffer;
    const std::size_t small = 1000, large = std::size_t(3) << 20;  // 12 MB: new large pages
    buffer.resize(small);
    for (std::size_t i = 0; i < small; ++i) buffer[i] = float(i);
    buffer.resize(large);
    ASSERT_EQ(buffer.size(), large);
    for (std::size_t i = 0; i < small; ++i) ASSERT_EQ(buffer[i], float(i)) << i;
    for (std::size_t i = small; i < large; ++i) ASSERT_EQ(buffer[i], 0.0f) << i;
    for (std::size_t i = 0; i < large; ++i) buffer[i] = 7.0f;
    const float* pages = buffer.data();
    buffer.resize(10);
    buffer.resize(large);
    EXPECT_EQ(buffer.data(), pages);
    for (std::size_t i = 0; i < 10; ++i) ASSERT_EQ(buffer[i], 7.0f) << i;
    for (std::size_t i = 10; i < large; ++i) ASSERT_EQ(buffer[i], 0.0f) << i;
}

}  // namespace
}  // namespace tovira
