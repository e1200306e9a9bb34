// Compressing a 60-minute track to M4A as the processing queue does after a
// meeting, and the `ffmpeg` command doing the same encode (native AAC, fast
// coder, 64 kbit/s, mono) on the same file in the same run, for comparison.
// The track is made once: tones that come and go over a little noise, so the
// encoder has something to work on.
//
// What to compare with: the ffmpeg command on the same file in the same
// run; commandOverOurs at 1 or above means ours is level or ahead, as it
// should be, since both run the same encoder of libavcodec. A meeting
// compresses two such tracks one after the other, which is the
// "compression" phase of bench_meeting_pipeline.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>

#include "audio/meeting_tracks.h"
#include "audio/track_format.h"
#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"

extern char** environ;

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr double trackSeconds = 3600;

class BenchFolder {
public:
    BenchFolder() : path_(fs::temp_directory_path() / ("tovira-compression-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        SndfileAudioFile files;
        auto writer = files.createForWriting(track(), trackFormat.fileSettings(), SampleKind::float32, false);
        auto buffer = AudioBuffer::make(trackFormat, 48000);
        buffer->setFrameLength(48000);
        std::uint32_t noise = 1;
        for (int second = 0; second < int(trackSeconds); ++second) {
            const double pitch = 150 + 40 * (second % 7);
            for (std::uint32_t frame = 0; frame < 48000; ++frame) {
                const double time = second + frame / 48000.0;
                const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.7 * time);
                noise = noise * 1664525u + 1013904223u;
                const double hiss = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.01;
                buffer->samples<float>(0)[frame] = float(
                    swell * (0.2 * std::sin(2 * std::numbers::pi * pitch * time) +
                             0.05 * std::sin(2 * std::numbers::pi * pitch * 3.01 * time)) +
                    hiss);
            }
            writer->write(*buffer);
        }
        writer->close();
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    fs::path track() const { return path_ / "track.caf"; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

const BenchFolder& folder() {
    static const BenchFolder made;
    return made;
}

double ourSeconds = 0;

void BM_CompressSixtyMinuteTrack(benchmark::State& state) {
    const fs::path source = folder() / "me.caf";
    const fs::path destination = folder() / "me.m4a";
    SndfileAudioFile files;
    SoxrAudioConverter converter;
    FfmpegAudioExport exporter;
    const MeetingTracks tracks(files, converter, exporter, Logger(nullptr, "storage"));
    for (auto _ : state) {
        fs::copy_file(folder().track(), source, fs::copy_options::overwrite_existing);
        const auto start = std::chrono::steady_clock::now();
        tracks.compress(source, destination);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ourSeconds = seconds;
    }
    state.counters["timesRealTime"] = trackSeconds / ourSeconds;
    state.counters["kbitPerSecond"] = double(fs::file_size(destination)) * 8 / trackSeconds / 1000;
}
BENCHMARK(BM_CompressSixtyMinuteTrack)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_FfmpegCommandSameEncode(benchmark::State& state) {
    const fs::path destination = folder() / "ffmpeg.m4a";
    const std::string input = folder().track().string();
    const std::string output = destination.string();
    const char* arguments[] = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",   "-i",         input.c_str(),
                               "-c:a",   "aac",      "-aac_coder", "fast", "-b:a", "64000",      "-ac",
                               "1",      output.c_str(), nullptr};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0) {
            state.SkipWithError("no ffmpeg command (Debian package ffmpeg)");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the ffmpeg command failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["timesRealTime"] = trackSeconds / seconds;
        state.counters["kbitPerSecond"] = double(fs::file_size(destination)) * 8 / trackSeconds / 1000;
        // Above 1 when ours is the faster; measured after ours in the same run.
        if (ourSeconds > 0) state.counters["commandOverOurs"] = seconds / ourSeconds;
    }
}
BENCHMARK(BM_FfmpegCommandSameEncode)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace tovira
