/*
 * Keeps a track in step with host time by comparing the frames written so far with the position
 * the time calls for. A buffer goes from append through padSilence, which fills any gap before it,
 * then convert, then write. framesWritten_ moves only after a successful write, so lost audio
 * shows up as a gap for the next stamped buffer to fill.
 */
#include "audio/track_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/clock.h"

namespace tovira {

TrackWriter::TrackWriter(AudioFile& files, AudioConverter& converters, Logger logger, const std::filesystem::path& file,
                         const AudioFormat& format, std::uint64_t reference)
    : converters_(converters),
      logger_(std::move(logger)),
      file_(files.createForWriting(file, format.fileSettings(), format.sampleKind, format.interleaved)),
      reference_(reference) {}

void TrackWriter::append(const AudioBuffer& buffer, std::optional<std::uint64_t> hostTime) {
    // Silence is only ever added: a buffer stamped earlier than the track's present end is
    // appended whole, right after it.
    if (hostTime) padSilence(*hostTime);
    const AudioBuffer* converted = convert(buffer);
    if (converted == nullptr) return;
    if (write(*converted, "write audio to")) framesWritten_ += converted->frameLength();
}

void TrackWriter::padSilence(std::uint64_t hostTime) {
    // The times are unsigned, so an earlier one would wrap to a huge gap in the subtraction below.
    if (hostTime <= reference_) return;
    const AudioFormat& format = file_->processingFormat();
    const double seconds = double(Clock::hostTimeToNanos(hostTime - reference_)) / 1e9;
    // At 48 kHz with 48000 frames written, a time 2.5 seconds after the reference expects 120000
    // frames. The gap of 72000 exceeds the 4800 tolerated and is written as chunks of 48000 and
    // 24000.
    const auto expected = static_cast<std::int64_t>(format.sampleRate * seconds);
    std::int64_t gap = expected - framesWritten_;
    // Gaps up to a tenth of a second are the jitter of delivery; a longer one
    // is filled whole.
    if (gap <= static_cast<std::int64_t>(format.sampleRate / 10) || gap < 1) return;
    const auto second = static_cast<std::uint32_t>(format.sampleRate);
    if (!silence_) {
        silence_ = AudioBuffer::make(format, second);
        if (!silence_) {
            failed("write silence to", "no memory for a second of silence");
            return;
        }
    }
    while (gap > 0) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::int64_t>(gap, second));
        silence_->setFrameLength(chunk);
        // Chunks already written stay counted, so a later attempt resumes from there.
        if (!write(*silence_, "write silence to")) return;
        framesWritten_ += chunk;
        gap -= chunk;
    }
}

const AudioBuffer* TrackWriter::convert(const AudioBuffer& buffer) {
    const AudioFormat& format = file_->processingFormat();
    if (buffer.format() == format) return &buffer;
    if (!converter_ || converter_->inputFormat() != buffer.format()) {
        // Dropped first, so a failed creation leaves no converter for the old format and the next
        // buffer tries again.
        converter_.reset();
        try {
            converter_ = converters_.makeConversion(buffer.format(), format, true);
        } catch (const AudioConversionError& error) {
            failed("convert audio for", error.what());
            return nullptr;
        }
    }
    // Room for the resampled frames plus 64 spare: 512 frames at 44.1 kHz become 557.3 at 48 kHz,
    // rounded up to 558, giving a capacity of 622. Buffers of equal length and format reuse the
    // same output buffer.
    const double frames = std::ceil(format.sampleRate / buffer.format().sampleRate * buffer.frameLength()) + 64;
    const auto capacity = static_cast<std::uint32_t>(std::min<double>(frames, std::numeric_limits<std::uint32_t>::max()));
    if (!converted_ || converted_->frameCapacity() != capacity) {
        converted_ = AudioBuffer::make(format, capacity);
        if (!converted_) {
            failed("convert audio for", "no memory for the converted buffer");
            return nullptr;
        }
    }
    try {
        converter_->convert(buffer, *converted_);
    } catch (const AudioConversionError& error) {
        failed("convert audio for", error.what());
        return nullptr;
    }
    return &*converted_;
}

bool TrackWriter::write(const AudioBuffer& buffer, const char* action) {
    try {
        file_->write(buffer);
    } catch (const AudioFileError& error) {
        outOfSpace_ = error.isOutOfSpace();
        failed(action, error.reason());
        return false;
    }
    // Only a successful write, of silence as much as of audio, ends a run of failures and lets the
    // next one be logged.
    failing_ = false;
    outOfSpace_ = false;
    return true;
}

void TrackWriter::failed(const char* action, const std::string& reason) {
    if (failing_) return;
    failing_ = true;
    logger_.error("Could not %s %s: %s", action, file_->path().c_str(), reason.c_str());
}

}  // namespace tovira
