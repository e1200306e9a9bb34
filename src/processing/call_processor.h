#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/meeting_tracks.h"
#include "audio/sound_cue_player.h"
#include "base/defaults.h"
#include "base/localized.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "base/serial_queue.h"
#include "base/task.h"
#include "base/uuid.h"
#include "models/model_manager.h"
#include "models/model_package.h"
#include "processing/text_analysis_engine.h"
#include "records/meeting.h"
#include "records/meeting_store.h"
#include "speech/speech_engine.h"

namespace tovira {

// The processing queue: runs each meeting whose recording has ended, one at
// a time, through transcription of both tracks, the summary, and
// compression of its tracks. Every step is written into the meeting's stage
// and saved at once, so that the pages follow the work and a relaunch can
// resume it. A meeting waits, without failing, while the model package it
// needs is not ready, until it is queued again.
//
// Main thread only. Transcription and summary run in background tasks;
// compressions run one after another on a utility queue of their own, and
// may run beside the next meeting's processing.
class CallProcessor {
public:
    // What the queue works with; everything referenced outlives it.
    struct Services {
        MeetingStore& store;
        ModelManager& models;
        // "summaryLanguage" is read from here.
        const Defaults& defaults;
        MainQueue& main;
        const SoundCuePlayer& sounds;
        const MeetingTracks& tracks;
        SpeechEngine::Layers speech;
        // Its recognizer also judges the language of new transcripts.
        TextAnalysisEngine::Layers summary;
        // The interface's language, the summary language's fallback.
        const Localized& interface;
    };

    // Queues every meeting saved but not yet transcribed and every meeting
    // whose processing was cut off, in the store's order, and compresses the
    // tracks of the meetings that are done with them.
    explicit CallProcessor(Services services);
    // Ends the running job's work without saving anything more (the store
    // repairs a meeting left in transcribing or summarizing at the next
    // launch), gives back its lease once that work has stopped, and skips
    // the compressions not yet begun.
    ~CallProcessor();
    CallProcessor(const CallProcessor&) = delete;
    CallProcessor& operator=(const CallProcessor&) = delete;

    // The meeting being processed; none while idle.
    const Observable<std::optional<Uuid>>& currentID() const { return currentID_; }
    // The meetings queued behind it, first in first out.
    const std::deque<Uuid>& waiting() const { return waiting_; }

    // Queues a meeting, unless it is being processed or already waits.
    void enqueue(const Uuid& id);
    // Processes the meeting again; with a language ("auto", "uk" or "en")
    // only when it changes the meeting's summary language, which is saved
    // first. A meeting that has its transcript gets a new summary of it.
    void reprocess(const Uuid& id, const std::optional<std::string>& language);
    // Queues every meeting that waits for a model package, in the store's order.
    void resumeWaiting();

    // Blocks until the compressions started so far have ended.
    void waitForCompressions();

private:
    struct Job {
        Uuid id;
        std::optional<ModelPackage> leased;
        // The language the summary was asked in, once it was.
        std::optional<std::string> summaryLanguage;
    };

    void startNext();
    void process(const std::shared_ptr<Job>& job);
    void transcribe(const std::shared_ptr<Job>& job);
    void transcribed(const std::shared_ptr<Job>& job, const TaskResult<std::vector<TranscriptSegment>>& result);
    void summarize(const std::shared_ptr<Job>& job);
    void summarized(const std::shared_ptr<Job>& job, const TaskResult<MeetingSummary>& result);
    void fail(const std::shared_ptr<Job>& job, std::exception_ptr error);
    void endJob(const std::shared_ptr<Job>& job);
    // Runs a step; what it throws fails the job.
    template <class Step>
    void guarded(const std::shared_ptr<Job>& job, Step&& step);
    void releaseLease(Job& job);

    // The stored meeting; throws MeetingStorageError meetingNotFound when it is gone.
    Meeting stored(const Uuid& id) const;
    void saveStage(const Uuid& id, ProcessingStage stage, bool clearError);
    // The folder of the selected package of `purpose` under a lease held by
    // the job, the meeting saved in `working` (its error cleared) first;
    // none, the meeting saved in `waiting`, when that package is not ready.
    std::optional<std::filesystem::path> leaseReadyPackage(Job& job, ModelPurpose purpose, ProcessingStage waiting,
                                                           ProcessingStage working);
    // The selected package of `purpose`, when it is ready.
    std::optional<ModelPackage> readyPackage(ModelPurpose purpose) const;
    std::filesystem::path meetingFolder(const Uuid& id) const;
    void compressTracks(const Uuid& id);

    Services services_;
    Observable<std::optional<Uuid>> currentID_;
    std::deque<Uuid> waiting_;
    // The running job; none while idle.
    std::shared_ptr<Job> job_;

    // Work posted to the main queue does nothing once the queue is gone.
    std::shared_ptr<bool> lifetime_ = std::make_shared<bool>(true);
    // Compressions queued and not yet begun are skipped once this is false.
    std::shared_ptr<std::atomic<bool>> compressing_ = std::make_shared<std::atomic<bool>>(true);
    SerialQueue compressions_{"Tovira.Compression", QualityOfService::utility};
    // Last, so that they end before anything their completions use goes.
    Task<std::vector<TranscriptSegment>> transcription_;
    Task<MeetingSummary> summary_;
};

// Whether the meeting failed because its recording held no speech: stage
// failed, no segments, and the noSpeech message as its error.
bool hasNoSpeech(const Meeting& meeting);

}  // namespace tovira
