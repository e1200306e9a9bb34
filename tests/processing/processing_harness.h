#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/meeting_tracks.h"
#include "audio/sound_cue_player.h"
#include "base/clock.h"
#include "base/defaults.h"
#include "base/localized.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "models/local_model_catalog.h"
#include "models/model_downloader.h"
#include "models/model_manager.h"
#include "models/pinned_file_list.h"
#include "platform/fake/fake_language_recognizer.h"
#include "platform/fake/fake_network_monitor.h"
#include "platform/fake/fake_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/fake/scripted_chat_runtime.h"
#include "platform/fake/scripted_speech_toolkit.h"
#include "llm/bpe_tokenizer.h"
#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "processing/call_processor.h"
#include "records/meeting_store.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace tovira::testing {

// The processing queue among real parts: a meeting store and meeting folders
// with track files in a temporary folder, a model manager over one speech
// and one summary package (installed on disk, or downloaded from a loopback
// server), the call transcriber over a scripted speech toolkit, the summary
// engine over a scripted chat runtime, and real track compression. Time is
// a manual main queue's; background work is really waited for.
class ProcessingHarness {
public:
    static constexpr std::string_view speechID = modelPackageIDs::parakeetUltra;
    static constexpr std::string_view summaryID = modelPackageIDs::gemmaE2B;

    // `speechFiles` (path in the package → content), when given, are the
    // speech package's files instead of the placeholders.
    explicit ProcessingHarness(std::map<std::string, std::string> speechFiles = {});
    // With the summary package made of the files of a real model folder, run
    // by `summaryRuntime` instead of the scripted one.
    ProcessingHarness(const std::filesystem::path& summaryModel, LlmRuntime& summaryRuntime);
    ~ProcessingHarness();

    // Lays a package out as an installation does, with its receipt; for
    // packages ready at start.
    void install(std::string_view id);
    // The model manager and the processing queue, in the order of start-up.
    CallProcessor& start();
    // Downloads the package from the server; whether it became ready.
    bool prepare(std::string_view id);

    // A meeting saved in `stage` with its two tracks: speech, or silence.
    Meeting addMeeting(ProcessingStage stage, bool speech = true);
    // Lets what the toolkit hears be a long conversation, worth a model's summary.
    void speakAtLength() { longSpeech_ = true; }

    Meeting meeting(const Uuid& id) const { return *store.meeting(id); }
    // The stages each meeting was saved with, in order, repeats left out.
    std::vector<ProcessingStage> stagesOf(const Uuid& id) const;
    bool hasFile(const Uuid& id, std::string_view name) const;
    const ModelPackage& package(std::string_view id) const;

    // Runs the main queue, waiting for background work, until `done` holds.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 30);
    // Until nothing is processed or waits, and the compressions are done.
    bool runUntilIdle();
    int summarySounds() const;

    TempDir home;
    HttpTestServer server;
    ManualClock clock;
    ManualMainQueue main{clock};
    Defaults defaults;
    Paths paths;
    MediaAudioFile audioFiles;
    SoxrAudioConverter converter;
    FfmpegAudioExport exporter;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    MeetingTracks tracks{audioFiles, converter, exporter, Logger(log, "storage")};
    FakeSoundPlayer sounds{{"summary-ready"}};
    SoundCuePlayer cues{defaults, sounds};
    ScriptedSpeechToolkit toolkit;
    // What the call transcriber runs on; the scripted toolkit unless a test
    // sets another before start().
    SpeechToolkit* speechToolkit = &toolkit;
    ScriptedChatRuntime runtime;
    BpeTokenizerLibrary tokenizers;
    FakeLanguageRecognizer recognizer;
    Localized interface;
    FakeNetworkMonitor network;
    OpenSslDigest digest;
    FakeNotifications notifications;

    // While set, the store's saves fail as on a full disk.
    std::atomic<bool> savesFail{false};

    std::unique_ptr<LocalModelCatalog> catalog;
    PinnedCatalog pinned;
    std::unique_ptr<MeetingStore> storePointer;
    MeetingStore& store;
    std::unique_ptr<ModelDownloader> downloader;
    std::unique_ptr<ModelManager> models;
    std::unique_ptr<CallProcessor> processor;

private:
    MeetingStoreOptions storeOptions();

    std::map<std::string, std::map<std::string, std::string>, std::less<>> files_;
    std::map<Uuid, std::vector<ProcessingStage>> stages_;
    Connection stageWatch_;
    bool longSpeech_ = false;
    LlmRuntime* summaryRuntime_ = nullptr;
};

}  // namespace tovira::testing
