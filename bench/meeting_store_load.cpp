// The launch path of the meeting store: 1,000 meeting folders of 600 segments
// each, with summaries, loaded (nothing to repair) before the first window
// shows; and a save into that store, which every stage change makes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/files.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "records/meeting_json.h"
#include "records/meeting_store.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr int meetingCount = 1000;
constexpr int segmentCount = 600;

Meeting sampleMeeting(int index) {
    Meeting meeting = Meeting::create("Нарада " + std::to_string(index), Date{700000000.0 + index * 3600.25});
    meeting.duration = segmentCount * 3.6;
    meeting.stage = ProcessingStage::ready;
    meeting.textRevision = 1;
    meeting.speechModelID = "parakeet-tdt-0.6b-v3";
    for (int id = 1; id <= segmentCount; ++id) {
        meeting.segments.push_back(TranscriptSegment{
            .id = id,
            .start = id * 3.6 + 0.123456,
            .end = id * 3.6 + 3.4,
            .text = "Сегмент " + std::to_string(id) + ": домовилися перенести перевірку релізу/QA на четвер.",
            .speaker = id % 2 ? "me" : "others",
        });
    }
    MeetingSummary summary{.overview = "Огляд наради: реліз, тестування, наступні кроки.",
                           .textRevision = 1,
                           .generatedAt = meeting.createdAt.adding(600),
                           .modelID = "gemma-4-e2b-4bit"};
    for (int point = 0; point < 5; ++point) {
        const SummaryPoint item{.id = Uuid::random(),
                                .text = "Надіслати підсумок команді до п'ятниці",
                                .sourceSegmentIDs = {point + 1, point + 2},
                                .evidenceQuote = "надішлю підсумок",
                                .isDone = std::nullopt};
        summary.decisions.push_back(item);
        summary.actions.push_back(item);
        summary.questions.push_back(item);
    }
    meeting.summary = summary;
    return meeting;
}

// A folder of meeting folders, made once and removed at exit.
class Library {
public:
    Library() {
        std::string pattern = (fs::temp_directory_path() / "tovira-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        for (int index = 0; index < meetingCount; ++index) {
            const Meeting meeting = sampleMeeting(index);
            Files::createFolder(root() / meeting.id.text());
            Files::writeAtomically(root() / meeting.id.text() / "meeting.json", encodeMeeting(meeting));
        }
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
