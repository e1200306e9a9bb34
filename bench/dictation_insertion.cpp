// From the release of the dictation key to the text going into the
// application in front, with recognition scripted to take no time: what the
// user waits for beyond the speech model itself. The phrase (1 s, written at
// the tracks' rate) is read, resampled and handed to the speech engine, the
// lease taken and given back, the text trimmed and pasted.
//
// What to compare with: the limit is the work itself, reading and
// resampling one second of audio and a paste (well under 10 ms); what the
// user waits for in all is this plus the recognition of the phrase
// (bench_speech_encoder's seconds a window, scaled to the phrase), so this
// part should stay a few per cent of it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/main_queue.h"
#include "dictation/dictation_controller.h"
#include "dictation/dictation_recognizer.h"
#include "dictation/speech_models.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_key_events.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/fake/fake_workspace.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/fake/scripted_speech_toolkit.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "records/meeting_store.h"
#include "speech/speech_fixtures.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Writes a spoken phrase where the controller wants it, at once.
class WrittenPhrase final : public PhraseMicrophone {
public:
    WrittenPhrase(AudioFile& files, MainQueue& main, const fs::path& file) : main_(main) {
        testing::writeTrack(files, file, 1.0, {{0, 1.0}}, 48'000);
    }
    void stop(std::function<void(bool)> done) override {
        main_.async([done = std::move(done)] { done(true); });
    }
    void readMeter(std::function<void(TrackMeter)> done) override {
        main_.async([done = std::move(done)] { done({}); });
    }

private:
    MainQueue& main_;
};

void releaseToInsertion(benchmark::State& state) {
    testing::TempDir dir;
    ManualClock clock{Date{800'000'000}};
    ManualMainQueue main{clock};
    auto log = std::make_shared<CapturingLogSink>();
    MediaAudioFile files;
    SoxrAudioConverter converter;
    ScriptedSpeechToolkit toolkit;
    toolkit.respond([](std::span<const float>) { return std::vector<TimedWord>{{"Привіт,", 0, 0.4}, {"світе", 0.5, 0.9}}; });
    testing::SpeechModels speech(dir.path(), main);
    FakePermissions system;
    system.microphone = Permissions::CaptureAuthorization::authorized;
    Signal<> becameActive;
    RecordingPermissions permissions{system, becameActive};
    permissions.refresh();
    Defaults defaults;
    defaults.set(DictationController::enabledKey, Json(true));
    FakeSoundPlayer soundPlayer{{}};
    SoundCuePlayer sounds{defaults, soundPlayer};
    FakeAudioHardware hardware;
    FakeSleepNotifications sleep;
    MeetingStore meetings{dir / "Meetings", files};
    Calendar calendar{"uk_UA", "UTC"};
    CallRecorder recorder(CallRecorder::Services{.store = meetings,
                                                 .enqueue = [](const Uuid&) {},
                                                 .permissions = permissions,
                                                 .capture = {hardware, files, converter, clock, Logger(log, "recording")},
                                                 .processes = AudioProcessList(hardware, 500),
                                                 .sounds = sounds,
                                                 .sleep = sleep,
                                                 .main = main,
                                                 .calendar = calendar,
                                                 .log = log});
    DictationStore store{dir / "Dictations", Logger(log, "dictation")};
    FakeKeyEvents keys;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    workspace.front = RunningApplication{.identifier = "org.gnome.TextEditor", .localizedName = "Редактор", .pid = 41};
    FakeAccessibility accessibility;
    fs::create_directories(dir / "run");
    DictationController controller(DictationController::Services{
        .store = store,
        .models = speech.manager(),
        .recorder = recorder,
        .permissions = permissions,
        .defaults = defaults,
        .main = main,
        .keys = keys,
        .pasteboard = pasteboard,
        .workspace = workspace,
        .accessibility = accessibility,
        .sounds = sounds,
        .becameActive = becameActive,
        .temporary = dir / "run",
        .recognizer = std::make_unique<DictationRecognizer>(speech.manager(), main,
                                                            SpeechEngine::Layers{toolkit, files, converter}),
        .makeMicrophone = [&](const fs::path& file) { return std::make_unique<WrittenPhrase>(files, main, file); },
        .log = log});

    const auto serveUntil = [&](const std::function<bool()>& done) {
        main.drain();
        while (!done()) main.waitForPosted(0.001);
    };
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t pastes = keys.pastes.size();
        keys.flags(KeyEvent::rightCommandKey, KeyEvent::command | KeyEvent::rightCommandBit);
        main.advance(0.3);
        serveUntil([&] { return controller.phase().get() == DictationPhase::listening(); });
        main.advance(1);
        state.ResumeTiming();

        keys.flags(KeyEvent::rightCommandKey, 0);
        serveUntil([&] { return keys.pastes.size() > pastes; });

        state.PauseTiming();
        main.advance(2);
        state.ResumeTiming();
    }
    if (store.dictations()->empty() || store.dictations()->front().text != "Привіт, світе") {
        state.SkipWithError("the text did not go in");
    }
}
BENCHMARK(releaseToInsertion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovira
