#include "speech/read_samples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "models/local_ai_error.h"

namespace tovira {
namespace {

constexpr std::int64_t readChunkFrames = 65'536;
constexpr std::uint32_t outputSlackFrames = 1'024;
constexpr AudioFormat speechFormat{speechSampleRate, 1, SampleKind::float32, false};

// The frame at `seconds`, truncated, within 0 ... length.
std::int64_t frameAt(double seconds, double rate, std::int64_t length) {
    const double frame = seconds * rate;
    if (!(frame > 0)) return 0;
    if (frame >= static_cast<double>(length)) return length;
    return static_cast<std::int64_t>(frame);
}

// Converts `input` and appends what comes out, however much the converter
// has ready.
void convertInto(AudioConversion& conversion, AudioBuffer& input, AudioBuffer& output, std::vector<float>& samples) {
    try {
        conversion.convert(input, output);
        for (;;) {
            const auto converted = output.samples<float>(0);
            samples.insert(samples.end(), converted.begin(), converted.end());
            if (output.frameLength() < output.frameCapacity()) return;
            input.setFrameLength(0);
            conversion.convert(input, output);
        }
    } catch (const AudioConversionError&) {
        throw LocalAIError::noAudio();
    }
}

}  // namespace

std::vector<float> readSamples(AudioFile& files, AudioConverter& converter, const std::filesystem::path& file,
                               double from, double to) {
    const std::unique_ptr<AudioFileReader> reader = files.openForReading(file, SampleKind::float32, false);
    const AudioFormat& format = reader->processingFormat();
    const double rate = format.sampleRate;
    const std::int64_t startFrame = frameAt(from, rate, reader->length());
    const std::int64_t endFrame = frameAt(to, rate, reader->length());
    const std::int64_t count = std::max<std::int64_t>(0, endFrame - startFrame);
    if (count == 0) return {};

    // A buffer that cannot be had is a failure, not an empty stretch: the
    // transcript would otherwise end here without a word said.
    const auto chunkFrames = static_cast<std::uint32_t>(std::min(count, readChunkFrames));
    std::optional<AudioBuffer> chunk = AudioBuffer::make(format, chunkFrames);
    if (!chunk) {
        throw AudioFileError(file, AudioFileError::Step::read,
                             "no buffer of " + std::to_string(chunkFrames) + " frames could be made");
    }
    std::unique_ptr<AudioConversion> conversion;
    try {
        conversion = converter.makeConversion(format, speechFormat, false);
    } catch (const AudioConversionError&) {
        throw LocalAIError::noAudio();
    }
    const double ratio = speechSampleRate / rate;
    std::optional<AudioBuffer> output =
        AudioBuffer::make(speechFormat, static_cast<std::uint32_t>(std::ceil(chunkFrames * ratio)) + outputSlackFrames);
    if (!output) throw LocalAIError::noAudio();

    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(static_cast<double>(count) * ratio) + outputSlackFrames);
    reader->seek(startFrame);
    std::int64_t read = 0;
    while (read < count) {
        reader->read(*chunk, static_cast<std::uint32_t>(std::min<std::int64_t>(count - read, chunkFrames)));
        if (chunk->frameLength() == 0) break;
        read += chunk->frameLength();
        convertInto(*conversion, *chunk, *output, samples);
    }

    // The converter holds the last milliseconds back for the input that
    // would follow. Silence after the end pushes them out; what it adds
    // beyond the stretch's own length is cut off again.
    const auto expected = static_cast<std::size_t>(static_cast<double>(read) * ratio);
    chunk->setFrameLength(chunk->frameCapacity());
    for (std::size_t plane = 0; plane < format.planeCount(); ++plane) {
        std::ranges::fill(chunk->samples<float>(plane), 0.0f);
    }
    for (double silence = 0; samples.size() < expected && silence < rate; silence += chunk->frameCapacity()) {
        chunk->setFrameLength(chunk->frameCapacity());
        convertInto(*conversion, *chunk, *output, samples);
    }
    if (samples.size() > expected) samples.resize(expected);
    return samples;
}

}  // namespace tovira
