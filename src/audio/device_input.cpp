/*
 * Turns one device delivery into metered and, with a track, written audio. The raw buffers are
 * checked against the format and wrapped, the meter takes them, and then the track gets any short
 * opening silence followed by the audio itself.
 */
#include "audio/device_input.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/track_format.h"

namespace tovira {

std::optional<AudioBuffer> wrapDeviceInput(const AudioFormat& format, std::span<const DeviceBuffer> input) {
    const std::size_t planes = format.planeCount();
    // The format is checked before its frame size is used as a divisor below. Buffers beyond the
    // planes needed are ignored.
    if (!format.isValid() || input.size() < planes) return std::nullopt;
    const std::size_t bytesPerFrame = format.bytesPerPlaneFrame();
    std::vector<void*> data(planes);
    std::size_t frames = 0;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        const DeviceBuffer& buffer = input[plane];
        if (buffer.data == nullptr || buffer.channelCount != format.channelsPerPlane() ||
            buffer.byteSize % bytesPerFrame != 0) {
            return std::nullopt;
        }
        const std::size_t planeFrames = buffer.byteSize / bytesPerFrame;
        // All planes must hold the same number of frames: with 4 bytes a frame, planes of 2048 and
        // 1024 bytes give 512 and 256 frames and are refused.
        if (plane > 0 && planeFrames != frames) return std::nullopt;
        frames = planeFrames;
        data[plane] = buffer.data;
    }
    return AudioBuffer::wrap(format, data, static_cast<std::uint32_t>(frames));
}

namespace {

// Writes the silence before a track's first audio when the writer would
// leave it out, being no longer than a tenth of a second.
void leadIn(TrackWriter& track, std::uint64_t hostTime) {
    // The times are unsigned, so an audio time before the reference must leave here or the
    // subtraction would wrap to a huge gap.
    if (track.framesWritten() != 0 || hostTime <= track.reference()) return;
    const double seconds = double(Clock::hostTimeToNanos(hostTime - track.reference())) / 1e9;
    const auto frames = static_cast<std::int64_t>(trackFormat.sampleRate * seconds);
    // At a track rate of 48,000, a gap of 20 ms gives 960 frames and is written here, while one
    // above 4,800 frames is left to the writer.
    if (frames < 1 || frames > static_cast<std::int64_t>(trackFormat.sampleRate / 10)) return;
    std::optional<AudioBuffer> silence = AudioBuffer::make(trackFormat, static_cast<std::uint32_t>(frames));
    if (!silence) return;
    silence->setFrameLength(static_cast<std::uint32_t>(frames));
    track.append(*silence, std::nullopt);
}

}  // namespace

void recordDeviceInput(std::span<const DeviceBuffer> input, const AudioTimeStamp& time, const AudioFormat& format,
                       const Clock& clock, TrackMeter& heard, TrackWriter* track) {
    const std::optional<AudioBuffer> buffer = wrapDeviceInput(format, input);
    if (!buffer) return;
    const std::optional<std::uint64_t> hostTime =
        time.hostTimeValid ? std::optional<std::uint64_t>(time.hostTime) : std::nullopt;
    heard.update(*buffer, hostTime.value_or(clock.hostTime()));
    if (track == nullptr) return;
    // This goes before the append, because the silence is written only while the track has no
    // frames.
    if (hostTime) leadIn(*track, *hostTime);
    track->append(*buffer, hostTime);
}

}  // namespace tovira
