/*
 * Makes sine-tone tracks for tests and measures how long a given tone sounds in samples read back
 * from a file or a live recording. Detection works on separate blocks of 4800 samples: each is
 * scored by a single-frequency filter, and those over a threshold are counted. Listening adds
 * these counts up over successive reads until both tones have enough.
 */
#include "tone_tracks.h"

#include <gtest/gtest.h>

#include "harness/desktop_session.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "support/child_process.h"

#include <cmath>
#include <numbers>

namespace tovira::testing {

namespace {

// How strongly `frequency` sounds in `samples` (48 kHz), by the Goertzel
// filter's power, per sample.
double power(const float* samples, std::size_t count, double frequency) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 48000);
    double previous = 0, beforePrevious = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double current = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double value = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // Dividing by the count squared makes the result independent of block length: a steady sine of
    // amplitude A gives about A²/4, so 0.4 gives 0.04.
    return value / double(count * count);
}

}  // namespace

std::vector<float> readTrack(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) return {};
    SndfileAudioFile files;
    const auto reader = files.openForReading(file, SampleKind::float32, false);
    auto buffer = AudioBuffer::make(reader->processingFormat(), std::uint32_t(reader->length()));
    if (!buffer) return {};
    reader->read(*buffer, buffer->frameCapacity());
    const auto samples = buffer->samples<float>(0);
    return {samples.begin(), samples.end()};
}

void writeTone(AudioFile& files, const std::filesystem::path& file, double seconds, double frequency) {
    constexpr double rate = 48000;
    const AudioFormat format{rate, 1, SampleKind::float32, true};
    auto writer = files.createForWriting(file, format.fileSettings(), SampleKind::float32, true);
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    auto buffer = AudioBuffer::make(format, frames);
    // A failed ASSERT returns from this function only, so the caller carries on with no track
    // written.
    ASSERT_TRUE(buffer);
    buffer->setFrameLength(frames);
    auto samples = buffer->samples<float>(0);
    for (std::uint32_t i = 0; i < frames; ++i) {
        samples[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
    }
    writer->write(*buffer);
    writer->close();
}

int tenthsOfTone(const std::vector<float>& samples, double frequency) {
    constexpr std::size_t tenth = 4800;
    int heard = 0;
    // A remainder shorter than a tenth is dropped, so 12000 samples give two blocks.
    for (std::size_t start = 0; start + tenth <= samples.size(); start += tenth) {
        // 0.002 corresponds to an amplitude near 0.09, well under the 0.4 written. Both 440 and
        // 660 Hz fit whole cycles into 4800 samples (44 and 66), so neither leaks into the other's
        // score.
        if (power(samples.data() + start, tenth, frequency) > 0.002) ++heard;
    }
    return heard;
}

HeardTones listenForBothTracks(SourceRecording& heard) {
    HeardTones tones;
    // The wait's result is dropped: on a timeout the partial counts are returned, and the caller
    // has to check both().
    waitUntil(
        [&] {
            const std::vector<float> block = heard.read(0.5);
            tones.microphone += tenthsOfTone(block, 660);
            tones.others += tenthsOfTone(block, 440);
            return tones.both();
        },
        DesktopSession::budget);
    return tones;
}

}  // namespace tovira::testing
