#pragma once

#include <cstdint>
#include <cstring>

namespace tovira::math {

// Model files pack tensors back to back, so a tensor after one of odd
// length (a one-element bf16 scalar) starts off its natural alignment:
// values in mapped files are read through these.
inline std::uint32_t loadU32(const void* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline std::uint16_t loadU16(const void* at) {
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline float loadF32(const void* at) {
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace tovira::math
