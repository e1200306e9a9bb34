#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tovira {

// The kinds of sample a buffer holds, as the audio code processes them.
enum class SampleKind { float32, float64, int16, int32 };

constexpr std::size_t bytesPerSample(SampleKind kind) {
    switch (kind) {
        case SampleKind::float32: return 4;
        case SampleKind::float64: return 8;
        case SampleKind::int16: return 2;
        case SampleKind::int32: return 4;
    }
    return 0;
}

// How a file stores its samples. `other` stands for what is not linear PCM
// of these widths (a codec, 8-bit samples): such files can be read, and no
// file is created in it.
enum class SampleEncoding { int16, int24, int32, float32, float64, other };

// A file's own format: what its header says about the samples on disk.
// Files are created from these settings; the container follows the file
// name's extension.
struct AudioFileSettings {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    SampleEncoding encoding = SampleEncoding::float32;

    friend bool operator==(const AudioFileSettings&, const AudioFileSettings&) = default;
};

// The format of samples in memory. A non-interleaved buffer keeps one plane
// of samples per channel; an interleaved one keeps a single plane with the
// channels' samples frame by frame.
struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    SampleKind sampleKind = SampleKind::float32;
    bool interleaved = false;

    // A positive finite rate and at least one channel.
    bool isValid() const { return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0; }

    std::size_t planeCount() const { return interleaved ? 1 : channelCount; }
    std::size_t channelsPerPlane() const { return interleaved ? channelCount : 1; }
    std::size_t bytesPerPlaneFrame() const { return channelsPerPlane() * bytesPerSample(sampleKind); }

    // The settings of a file that stores this format's samples as they are.
    AudioFileSettings fileSettings() const {
        SampleEncoding encoding = SampleEncoding::float32;
        switch (sampleKind) {
            case SampleKind::float32: encoding = SampleEncoding::float32; break;
            case SampleKind::float64: encoding = SampleEncoding::float64; break;
            case SampleKind::int16: encoding = SampleEncoding::int16; break;
            case SampleKind::int32: encoding = SampleEncoding::int32; break;
        }
        return {sampleRate, channelCount, encoding};
    }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

}  // namespace tovira
