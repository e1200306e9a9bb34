// The storage tab measuring a meetings folder of 10,000 files: the walk
// itself, and the main thread painting the tab while the walk runs on the
// measurer's own queue. Goal: the tab keeps painting at 60 frames a second
// (no frame longer than 16.7 ms) while a measurement runs.

#include "ui/qt/qt_keywords.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "base/clock.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "build_settings.h"
#include "platform/workspace.h"
#include "ui/kit/kit.h"
#include "ui/qt/host_resources.h"
#include "ui/settings/folder_size.h"
#include "ui/settings/storage_measurer.h"
#include "ui/settings/storage_settings.h"

namespace tovira {
namespace {

using Clock = std::chrono::steady_clock;

// A fixture already on disk is reused whatever these two say, so after changing either, delete the
// fixture folder; otherwise the files counter no longer matches the walk.
constexpr int meetings = 500;
constexpr int filesPerMeeting = 20;

// 500 meeting folders of 20 files of 2 kB, in the build folder, made once.
std::filesystem::path fixture() {
    // Found from the running program's own path, so the working directory does not matter.
    const std::filesystem::path root =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "settings-storage-fixture";
    const std::filesystem::path done = root / "complete";
    // The marker is written last. Without it an earlier run was cut short, and the partial tree is
    // removed and made again. It lies beside Meetings, not inside, so the walk does not count it.
    if (std::filesystem::exists(done)) return root / "Meetings";
    std::filesystem::remove_all(root);
    const std::string content(2000, 'x');
    for (int m = 0; m < meetings; ++m) {
        const std::filesystem::path folder = root / "Meetings" / ("MEETING-" + std::to_string(m));
        std::filesystem::create_directories(folder);
        for (int f = 0; f < filesPerMeeting; ++f) std::ofstream(folder / ("part-" + std::to_string(f))) << content;
    }
    std::ofstream(done) << "";
    return root / "Meetings";
}

void walkTenThousandFiles(benchmark::State& state) {
    const std::filesystem::path folder = fixture();
    std::int64_t bytes = 0;
    // The fixture is made before the loop, so its cost stays out of the timing.
    for (auto _ : state) benchmark::DoNotOptimize(bytes = folderSize(folder));
    // Computed from the constants, 500 * 20 = 10,000, not counted by the walk; the bytes figure is
    // what the last walk returned.
    state.counters["files"] = meetings * filesPerMeeting;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(walkTenThousandFiles)->Unit(benchmark::kMillisecond);

// Made at the first call and kept until the program exits, since Qt allows one application object
// at a time. The platform must be set before it is constructed; the 0 leaves a value already in
// the environment alone. Qt keeps references to argc and argv, so both are static.
QGuiApplication& application() {
    static std::unique_ptr<QGuiApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_settings_storage";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *app;
}

// No models folder: only the meetings are walked.
class NoModels final : public SettingsModels {
public:
    // Returns a reference, so the empty list is a member that lives as long as the object.
    const std::vector<ModelPackage>& packages() const override { return none_; }
    std::string selectedSummaryID() const override { return {}; }
    ModelReadiness state(const std::string&) const override { return ModelReadiness::missing(); }
    std::optional<ModelPackage> package(ModelPurpose) const override { return std::nullopt; }
    std::filesystem::path root() const override { return {}; }
    void selectSummaryModel(const std::string&) override {}
    void prepareAndWait(const ModelPackage&, std::function<void()>) override {}
    void cancel(const ModelPackage&) override {}
    Connection observe(std::function<void()>) const override { return {}; }

private:
    std::vector<ModelPackage> none_;
};

// Stands in for the desktop: lookups come back empty and showing a file does nothing, so the tab
// can be built without starting other programs.
class NoFileManager final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    std::optional<std::filesystem::path> applicationLocation(std::string_view) const override { return std::nullopt; }
    std::string displayName(const std::filesystem::path&) const override { return {}; }
    std::string icon(const std::filesystem::path&) const override { return {}; }
    void activateFileViewerSelecting(const std::filesystem::path&) const override {}
    std::int32_t ownProcessID() const override { return 1; }
    std::optional<std::string> ownIdentifier() const override { return std::nullopt; }
};

// One iteration: the tab shows, its measurement starts, and the main thread
// paints frames until the figures are on screen.
void paintWhileMeasuring(benchmark::State& state) {
    // Qt needs the application object before fonts are used or text is painted.
    application();
    const std::filesystem::path folder = fixture();
    ManualClock clock;
    ManualMainQueue queue{clock};
    qt::HostResources host{queue, std::string(buildSettings::resourceDirectory) + "/icons", Logger(nullptr, "bench")};
    StorageMeasurer measurer(queue);
    NoModels models;
    NoFileManager files;
    QImage backing(600, 340, QImage::Format_ARGB32_Premultiplied);
    double longest = 0, frames = 0, seconds = 0;
    for (auto _ : state) {
        // Fresh for each iteration, so the loop below starts with no figure. Declared before the
        // tree, whose closures hold a reference to it, so it is destroyed after the tree.
        StorageValues values;
        kit::ViewTree tree(
            [&] {
                return kit::View(StorageSettings{
                    .meetingsFolder = folder,
                    .models = &models,
                    .measurer = &measurer,
                    .workspace = &files,
                    .values = kit::Binding<StorageValues>([&] { return values; },
                                                          [&](const StorageValues& v) { values = v; }),
                });
            },
            host.measurer, queue);
        tree.setSize({600, 340});
        // Taken before the first update, so the total includes building the tab as well as the
        // wait for the figure.
        const auto start = Clock::now();
        tree.update();
        // Ends once the binding's setter has stored the meetings figure. Frames follow one another
        // without a pause, so the rate is what the thread can reach, not a display's.
        while (!values.meetingsBytes) {
            const auto before = Clock::now();
            // Drained before the tree is rebuilt, so values that arrive here are painted in this
            // same frame, the last one included.
            queue.drain();
            // Forces a rebuild each frame, so the time covers the heaviest case and not a repaint
            // of an unchanged tree.
            tree.setNeedsBuild();
            QPainter painter(&backing);
            host.painter.paint(painter, tree.draw());
            // Ended by hand so that finishing the painting falls inside the measured time; the
            // destructor would run after it.
            painter.end();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            ++frames;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Over all iterations together: 300 frames in 0.6 seconds give 500. The longest frame is also
    // the worst of them all, so one slow frame shows even when the rate is high.
    state.counters["frames_per_second"] = frames / seconds;
    state.counters["longest_frame_ms"] = longest;
    // The mean of one iteration: two that take 0.5 seconds together give 250.
    state.counters["measurement_ms"] = 1000 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(paintWhileMeasuring)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
