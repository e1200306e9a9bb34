#pragma once

#include <memory>
#include <stdexcept>

#include "platform/audio_buffer.h"
#include "platform/audio_format.h"

namespace tovira {

// A conversion that cannot be made, or that failed on a buffer.
class AudioConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A running conversion of a stream of buffers from one format to another.
// A resampler keeps its state from buffer to buffer, so consecutive buffers
// join without a seam; the stream is never flushed, so the last few
// milliseconds that the resampler holds back stay inside it.
class AudioConversion {
public:
    virtual ~AudioConversion() = default;

    virtual const AudioFormat& inputFormat() const = 0;
    virtual const AudioFormat& outputFormat() const = 0;

    // Takes all of `input` (in the input format) and puts into `output` (in
    // the output format) as much converted audio as is ready, up to the
    // output's capacity; the output's length becomes the frames put there,
    // which can be 0 while a resampler fills. What does not fit comes out of
    // later calls first. Buffers of other formats are std::invalid_argument;
    // a failure of the conversion itself is AudioConversionError.
    virtual void convert(const AudioBuffer& input, AudioBuffer& output) = 0;
};

// The converter layer: makes conversions from any linear PCM format (any
// rate, channel count, sample kind and interleaving) to 32-bit float samples
// at any rate, with either the input's channels or a single one.
class AudioConverter {
public:
    virtual ~AudioConverter() = default;

    // A conversion from `input` to `output`. For one output channel from
    // several, `downmix` mixes them (each output sample is the mean of the
    // frame's channels); without it the first channel is taken. Throws
    // AudioConversionError when no such conversion can be made.
    virtual std::unique_ptr<AudioConversion> makeConversion(const AudioFormat& input, const AudioFormat& output,
                                                            bool downmix) = 0;
};

}  // namespace tovira
