/*
 * Builds audio buffers that either own one zeroed block split into planes or point at planes
 * supplied by the caller. Both kinds are read through the same list of plane pointers, so the
 * sample accessors need not know who owns the memory. An owned buffer starts with length 0, so its
 * samples appear empty until setFrameLength is called.
 */
#include "platform/audio_buffer.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace tovira {

std::optional<AudioBuffer> AudioBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
    if (!format.isValid()) return std::nullopt;
    // Dividing the product back detects a multiplication that wrapped around; the zero test keeps
    // the division defined.
    const std::size_t planeBytes = std::size_t{frameCapacity} * format.bytesPerPlaneFrame();
    if (format.bytesPerPlaneFrame() != 0 && planeBytes / format.bytesPerPlaneFrame() != frameCapacity) {
        return std::nullopt;
    }
    // The same guard for the total over all planes, made before multiplying.
    if (planeBytes != 0 && format.planeCount() > std::numeric_limits<std::size_t>::max() / planeBytes) {
        return std::nullopt;
    }
    AudioBuffer buffer(format, frameCapacity, 0);
    try {
        // One block for all planes; each plane starts at a multiple of the
        // sample size, so every plane is aligned for its samples.
        buffer.storage_.resize(planeBytes * format.planeCount());
        // Reserving inside the try means the push_back calls below need no further allocation.
        buffer.planes_.reserve(format.planeCount());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    for (std::size_t plane = 0; plane < format.planeCount(); ++plane) {
        // With 480 frames of 4 bytes, a plane takes 1920 bytes, so plane 1 starts at byte 1920.
        // The pointers survive a move of the buffer because moving the vector hands over its
        // block.
        buffer.planes_.push_back(buffer.storage_.data() + plane * planeBytes);
    }
    return buffer;
}

AudioBuffer AudioBuffer::wrap(const AudioFormat& format, std::span<void* const> planes, std::uint32_t frameLength) {
    if (!format.isValid()) throw std::invalid_argument("an audio buffer needs a valid format");
    if (planes.size() != format.planeCount()) {
        throw std::invalid_argument("the format has " + std::to_string(format.planeCount()) + " planes, " +
                                    std::to_string(planes.size()) + " given");
    }
    AudioBuffer buffer(format, frameLength, frameLength);
    buffer.planes_.assign(planes.begin(), planes.end());
    return buffer;
}

void AudioBuffer::setFrameLength(std::uint32_t frameLength) {
    // The spans from samples() are sized by the frame length, so this limit keeps them inside the
    // planes.
    if (frameLength > frameCapacity_) {
        throw std::out_of_range("frame length " + std::to_string(frameLength) + " above the capacity of " +
                                std::to_string(frameCapacity_));
    }
    frameLength_ = frameLength;
}

// Returns a writable pointer even from a const buffer; the const overload of samples() adds const
// again.
void* AudioBuffer::planeData(std::size_t plane, SampleKind kind) const {
    if (kind != format_.sampleKind) throw std::invalid_argument("the buffer holds samples of another kind");
    if (plane >= planes_.size()) {
        throw std::out_of_range("plane " + std::to_string(plane) + " of a buffer with " +
                                std::to_string(planes_.size()));
    }
    return planes_[plane];
}

}  // namespace tovira
