// The real program's launch, as a person waits for it: from the start of the
// process to the first painted main window, with 1,000 meetings of 600
// segments each in its library, on a private desktop (Xvfb, openbox, a
// tray); and its resident memory at that moment and once it has settled.
//
// The library is written into the build folder the first time. Run it with
// a sound server the program can reach (the private one of the tests:
// `scripts/sound-server start DIR`, then PULSE_SERVER=unix:DIR/native), as
// a desktop has one. `--benchmark_repetitions=5` gives the spread.
//
// What to compare with: the same program's launch with an empty library on
// the same desktop (what the library adds), and a desktop program's launch
// as people know it, about a second to its first window; a library of
// 1,000 meetings should add little to it. The memory compares with the
// library's size on disk.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "sample_library.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::DesktopSession;
using testing::ScreenWindow;
using testing::ToviraInstance;

const fs::path folder = TOVIRA_BENCH_LAUNCH;

// Kilobytes of the process's resident set, as /proc tells them.
double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// The home with the library, written once and kept.
fs::path libraryHome(bool empty) {
    const fs::path home = folder / (empty ? "empty-home" : "home");
    const fs::path meetings = home / "data" / "Tovira" / "Meetings";
    const fs::path written = home / "library-written";
    if (!empty && !fs::exists(written)) {
        fs::remove_all(meetings);
        writeSampleLibrary(meetings);
        std::ofstream(written) << meetingCount << " meetings of " << segmentCount << " segments\n";
    }
    return home;
}

// Arg: 1 for the library of 1,000 meetings, 0 for an empty one.
void launchToFirstFrame(benchmark::State& state) {
    const bool empty = state.range(0) == 0;
    static DesktopSession desktop(folder / "desktop");
    if (!desktop.missing().empty()) {
        state.SkipWithError(desktop.missing().c_str());
        return;
    }
    const fs::path home = libraryHome(empty);
    double firstResident = 0;
    double settledResident = 0;
    for (auto _ : state) {
        ToviraInstance tovira(desktop, home, /*keepHome=*/true);
        tovira.skipOnboarding();
        const auto started = std::chrono::steady_clock::now();
        tovira.start();
        const auto deadline = started + std::chrono::seconds(60);
        std::optional<ScreenWindow> main;
        // Polled as often as the server answers: the window, then its pixels.
        while (std::chrono::steady_clock::now() < deadline) {
            if (!main) {
                for (const ScreenWindow& window : desktop.windowsNamed("Tovira")) {
                    if (window.frame.width >= 1000) main = window;
                }
            }
            if (main && desktop.isPainted(main->frame)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto painted = std::chrono::steady_clock::now();
        if (!main || painted >= deadline) {
            state.SkipWithError("the main window was not painted within a minute");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(painted - started).count());
        firstResident = residentMegabytes(*tovira.pid());
        std::this_thread::sleep_for(std::chrono::seconds(3));
        settledResident = residentMegabytes(*tovira.pid());
        tovira.stop();
        // The next start finds the window gone.
        desktop.waitUntilGone("Tovira");
    }
    state.counters["resident_MB_at_first_frame"] = firstResident;
    state.counters["resident_MB_3s_later"] = settledResident;
}
BENCHMARK(launchToFirstFrame)->Arg(1)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
