#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/audio_format.h"

namespace tovira {

// Samples of one format: a number of frames it has room for (its capacity)
// and a number of them that hold audio (its length). The samples are either
// the buffer's own, or memory it was given and does not copy, such as a
// device's buffer, which must then outlive it.
//
// Buffers move but are not copied, so that audio is never duplicated by
// accident.
class AudioBuffer {
public:
    // A buffer with its own zeroed samples for `frameCapacity` frames and a
    // length of 0. None when the format is not valid or the memory cannot be had.
    static std::optional<AudioBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    // A buffer over `planes` (one pointer per plane of `format`, each with
    // room for `frameLength` frames), with capacity and length `frameLength`.
    // Throws std::invalid_argument for a format that is not valid or a wrong
    // number of planes.
    static AudioBuffer wrap(const AudioFormat& format, std::span<void* const> planes, std::uint32_t frameLength);

    AudioBuffer(AudioBuffer&&) noexcept = default;
    AudioBuffer& operator=(AudioBuffer&&) noexcept = default;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Throws std::out_of_range above the capacity.
    void setFrameLength(std::uint32_t frameLength);

    // The samples of the first `frameLength` frames of a plane. `Sample` must
    // be the format's kind (float, double, std::int16_t, std::int32_t), else
    // std::invalid_argument; a plane past the format's gives std::out_of_range.
    template <typename Sample>
    std::span<Sample> samples(std::size_t plane) {
        return {static_cast<Sample*>(planeData(plane, kindOf<Sample>())), frameLength_ * format_.channelsPerPlane()};
    }
    template <typename Sample>
    std::span<const Sample> samples(std::size_t plane) const {
        return {static_cast<const Sample*>(planeData(plane, kindOf<Sample>())),
                frameLength_ * format_.channelsPerPlane()};
    }

private:
    AudioBuffer(const AudioFormat& format, std::uint32_t frameCapacity, std::uint32_t frameLength)
        : format_(format), frameCapacity_(frameCapacity), frameLength_(frameLength) {}

    template <typename Sample>
    static constexpr SampleKind kindOf() {
        if constexpr (std::is_same_v<Sample, float>) {
            return SampleKind::float32;
        } else if constexpr (std::is_same_v<Sample, double>) {
            return SampleKind::float64;
        } else if constexpr (std::is_same_v<Sample, std::int16_t>) {
            return SampleKind::int16;
        } else {
            static_assert(std::is_same_v<Sample, std::int32_t>, "samples are float, double, int16_t or int32_t");
            return SampleKind::int32;
        }
    }

    void* planeData(std::size_t plane, SampleKind kind) const;

    AudioFormat format_;
    std::uint32_t frameCapacity_ = 0;
    std::uint32_t frameLength_ = 0;
    std::vector<std::byte> storage_;  // empty for a wrapped buffer
    std::vector<void*> planes_;
};

}  // namespace tovira
