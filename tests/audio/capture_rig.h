#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture_services.h"
#include "audio/recording_error.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/audio/pulse_audio_hardware.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "support/temp_dir.h"

namespace tovira::testing {

// The samples of a track file.
inline std::vector<float> readTrack(AudioFile& files, const std::filesystem::path& file) {
    const auto reader = files.openForReading(file, SampleKind::float32, false);
    auto buffer = AudioBuffer::make(reader->processingFormat(), static_cast<std::uint32_t>(reader->length()) + 1);
    reader->read(*buffer, buffer->frameCapacity());
    const auto samples = buffer->samples<float>(0);
    return {samples.begin(), samples.end()};
}

// What a track recorder stands on in tests: a device layer in memory (or
// another one given), real files in a temporary folder and real converters,
// and a manual clock of host time.
struct CaptureRig {
    // The host time of `seconds` after the clock's start.
    std::uint64_t at(double seconds) const { return start + static_cast<std::uint64_t>(seconds * 1e9); }

    CaptureServices services() { return {hardware, files, converters, clock, Logger(log, "recording")}; }

    std::vector<float> track(const std::filesystem::path& file) { return readTrack(files, file); }

    TempDir dir;
    FakeAudioHardware hardware;
    SndfileAudioFile files;
    SoxrAudioConverter converters;
    ManualClock clock;
    const std::uint64_t start = clock.hostTime();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
};

// The same over the sound server of the test (or another one), in real time.
struct LiveCaptureRig {
    explicit LiveCaptureRig(std::optional<std::string> server = std::nullopt)
        : hardware(processes, Logger(log, "recording"), std::move(server)) {}

    CaptureServices services() { return {hardware, files, converters, clock, Logger(log, "recording")}; }
    // The test's time line starts now, with the server reached: what is
    // scheduled a few tenths of a second ahead then lies in the future.
    void beginTimeline() {
        AudioObjectID device = noAudioObject;
        hardware.defaultInputDevice(device);
        start = clock.hostTime();
    }
    std::uint64_t at(double seconds) const { return start + static_cast<std::uint64_t>(seconds * 1e9); }
    std::vector<float> track(const std::filesystem::path& file) { return readTrack(files, file); }

    TempDir dir;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    ProcProcessInfo processes;
    PulseAudioHardware hardware;
    SndfileAudioFile files;
    SoxrAudioConverter converters;
    SystemClock clock;
    std::uint64_t start = clock.hostTime();
};

// Runs a real main queue until `done` holds, for at most `budget` seconds.
inline bool runUntil(RunLoopMainQueue& main, const std::function<bool()>& done, double budget = 30) {
    const TimerHandle check = main.every(0.01, [&] {
        if (done()) main.quit();
    });
    const TimerHandle over = main.after(budget, [&] { main.quit(); });
    if (!done()) main.run();
    return done();
}

// Waits, really, until the clock reaches a host time.
inline void sleepUntil(const Clock& clock, std::uint64_t hostTime) {
    const std::uint64_t now = clock.hostTime();
    if (hostTime > now) std::this_thread::sleep_for(std::chrono::nanoseconds(hostTime - now));
}

// Seconds from the start of a track to its first sample above `threshold`
// after `from` seconds; none when there is none.
inline std::optional<double> onset(const std::vector<float>& track, double from = 0, float threshold = 0.05f) {
    for (auto frame = static_cast<std::size_t>(from * 48000); frame < track.size(); ++frame) {
        if (std::abs(track[frame]) > threshold) return double(frame) / 48000;
    }
    return std::nullopt;
}

// The loudest sample between two times of a track, in seconds.
inline float peak(const std::vector<float>& track, double from, double to) {
    float result = 0;
    for (auto frame = static_cast<std::size_t>(from * 48000); frame < track.size() && frame < to * 48000; ++frame) {
        result = std::max(result, std::abs(track[frame]));
    }
    return result;
}

// A start that fails: how the device layer is set up for it, and what the
// recorder throws.
struct FailingStart {
    const char* name;
    std::function<void(FakeAudioHardware&)> arrange;
    RecordingError::Case error;
    const char* description;
};

// `frames` frames of `channels` interleaved samples, each `value`.
inline std::vector<float> constant(std::size_t frames, float value, std::uint32_t channels = 1) {
    return std::vector<float>(frames * channels, value);
}

}  // namespace tovira::testing
