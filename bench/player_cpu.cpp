// A meeting's two tracks played at 1.5 times their speed for a minute, as the
// meeting page's player does: both decoded, mixed, stretched to keep their
// pitch and played through the sound server. Its cost is the share of one
// core this process spends meanwhile (every thread), from the process's CPU
// time over the minute.
//
// It plays into the server PULSE_SERVER names, or else a private one.
// TOVIRA_PLAYER_SECONDS shortens the minute; TOVIRA_PLAYER_RATE sets the speed.
//
// What to compare with: `ffmpeg` (Debian's package) decoding the same two
// files, mixing them and stretching them with its atempo filter to the same
// speed into the same server (`-f pulse`), its share of a core from its CPU
// time in the same run; ours should be near it or below.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/main_queue.h"
#include "platform/linux/audio/pulse_audio_player.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "private_sound_server.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

double setting(const char* name, double fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atof(value) : fallback;
}

// A mono 48 kHz track of `seconds` holding a tone, as the recorder leaves one.
void writeTone(AudioFile& files, const fs::path& file, double seconds, double frequency) {
    constexpr double rate = 48000;
    const AudioFormat format{rate, 1, SampleKind::float32, true};
    auto writer = files.createForWriting(file, format.fileSettings(), SampleKind::float32, true);
    constexpr std::uint32_t chunk = 48000;
    auto buffer = AudioBuffer::make(format, chunk);
    std::uint64_t frame = 0;
    for (double written = 0; written < seconds; written += 1) {
        buffer->setFrameLength(chunk);
        auto samples = buffer->samples<float>(0);
        for (std::uint32_t i = 0; i < chunk; ++i, ++frame) {
            samples[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * double(frame) / rate));
        }
        writer->write(*buffer);
    }
    writer->close();
}

void BM_PlayBothTracks(benchmark::State& state) {
    const double duration = setting("TOVIRA_PLAYER_SECONDS", 60);
    const double speed = setting("TOVIRA_PLAYER_RATE", 1.5);
    bench::BenchSoundServer soundServer;
    if (!soundServer.ready()) {
        state.SkipWithError("no sound server: set PULSE_SERVER or install pulseaudio");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("tovira-player-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    SndfileAudioFile files;
    // Long enough that the end never comes within the minute.
    const double trackSeconds = std::ceil(duration * speed) + 10;
    writeTone(files, folder / "me.caf", trackSeconds, 660);
    writeTone(files, folder / "others.caf", trackSeconds, 440);

    SystemClock clock;
    RunLoopMainQueue main(clock);
    for (auto _ : state) {
        PulseAudioPlayer player(main, files, soundServer.address());
        std::optional<double> loaded;
        bool answered = false;
        player.load({folder / "me.caf", folder / "others.caf"}, [&](std::optional<double> seconds) {
            loaded = seconds;
            answered = true;
            main.quit();
        });
        if (!answered) main.run();
        if (!loaded) {
            state.SkipWithError("the tracks did not load");
            break;
        }
        const double cpuStart = bench::processSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        player.play(speed);
        const TimerHandle over = main.after(duration, [&] { main.quit(); });
        main.run();
        const double played = player.currentTime();
        player.pause();
        const double cpu = bench::processSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = 100 * cpu / wall;
        state.counters["played_seconds"] = played;
        state.counters["rate"] = speed;
    }
    fs::remove_all(folder);
}

BENCHMARK(BM_PlayBothTracks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tovira
