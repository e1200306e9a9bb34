// The launch path of the meeting store: 1,000 meeting folders of 600 segments
// each, with summaries, loaded (nothing to repair) before the first window
// shows; and a save into that store, which every stage change makes.
//
// What to compare with: reading the same files' bytes from the page cache
// (`cat` of every record into /dev/null), the floor of any load; the launch
// benchmark (bench_launch_to_first_frame) shows what the load adds to the
// first window. A save compares with one record's write in bench_json plus
// an atomic file replacement.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/files.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "records/meeting_json.h"
#include "records/meeting_store.h"
#include "sample_library.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// A folder of meeting folders, made once and removed at exit.
class Library {
public:
    Library() {
        std::string pattern = (fs::temp_directory_path() / "tovira-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        writeSampleLibrary(root());
    }
    ~Library() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path root() const { return folder_ / "Meetings"; }

private:
    fs::path folder_;
};

const Library& library() {
    static const Library made;
    return made;
}

// Arg: the threads that read the records; 0 for one a core, as at launch.
void loadAtLaunch(benchmark::State& state) {
    SndfileAudioFile audioFiles;
    const fs::path root = library().root();
    MeetingStoreOptions options;
    if (state.range(0) > 0) options.loadThreads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        MeetingStore store(root, audioFiles, options);
        if (store.meetings()->size() != meetingCount || store.loadError().get()) {
            state.SkipWithError("the library did not load whole");
        }
        benchmark::DoNotOptimize(store.meetings()->data());
    }
}
BENCHMARK(loadAtLaunch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void saveIntoFullStore(benchmark::State& state) {
    SndfileAudioFile audioFiles;
    MeetingStore store(library().root(), audioFiles);
    Meeting meeting = store.meetings()->back();
    int revision = 0;
    for (auto _ : state) {
        meeting.title = "Нарада, редакція " + std::to_string(++revision);
        store.save(meeting);
    }
}
BENCHMARK(saveIntoFullStore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
