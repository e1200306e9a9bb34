/*
 * Drives one meeting at a time from recording to summary. enqueue() adds an id and startNext()
 * posts a job to the main queue; process() then picks transcription or, when segments exist, the
 * summary alone. Each stage leases its model package, runs a background task and returns through a
 * completion that saves the result. A job ends in endJob(), directly or by way of fail(), and that
 * starts the next one. The store is the source of truth: steps read the meeting afresh before
 * changing it, so edits made while a task ran are kept.
 */
#include "processing/call_processor.h"

#include <algorithm>

#include "base/localized.h"
#include "models/local_ai_error.h"
#include "platform/llm_runtime_error.h"
#include "platform/speech_toolkit.h"
#include "platform/tokenizer_error.h"
#include "processing/answer_text.h"
#include "processing/summary_language.h"
#include "records/meeting_storage_error.h"
#include "speech/call_transcriber.h"

namespace tovira {
namespace {

constexpr std::string_view summaryLanguageKey = "summaryLanguage";

// The text a failed meeting keeps: the Ukrainian message of this system's
// errors, else what the failure says.
std::string failureDescription(const std::exception_ptr& error) {
    // Rethrowing is the way to get the type back from an exception_ptr. The specific handlers must
    // stay above std::exception, or it would take those errors derived from it first.
    try {
        std::rethrow_exception(error);
    } catch (const LocalAIError& failure) {
        return failure.description();
    } catch (const MeetingStorageError& failure) {
        return failure.description();
    } catch (const LlmRuntimeError& failure) {
        return failure.description();
    } catch (const TokenizerError& failure) {
        return failure.description();
    } catch (const SpeechToolkitError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return storageFailureDescription(failure);
    } catch (...) {
        return localized("Невідома помилка");
    }
}

}  // namespace

bool hasNoSpeech(const Meeting& meeting) {
    return meeting.stage == ProcessingStage::failed && meeting.segments.empty() &&
           meeting.errorMessage == LocalAIError::noSpeech().description();
}

CallProcessor::CallProcessor(Services services) : services_(services) {
    // A copy of the list, so changes to the store do not disturb the loops.
    const std::vector<Meeting> meetings = services_.store.meetings().get();
    for (const Meeting& meeting : meetings) {
        // Meetings waiting for a model package are not queued here; resumeWaiting() does that.
        if ((meeting.stage == ProcessingStage::saved && meeting.segments.empty()) ||
            meeting.stage == ProcessingStage::processingPaused) {
            enqueue(meeting.id);
        }
    }
    // Runs over all meetings, since compressTracks() itself leaves out those that may still need
    // their audio.
    for (const Meeting& meeting : meetings) compressTracks(meeting.id);
}

CallProcessor::~CallProcessor() {
    *compressing_ = false;
    *lifetime_ = false;
    // The package folder may be read until the work has stopped.
    transcription_ = {};
    summary_ = {};
    if (job_) releaseLease(*job_);
}

void CallProcessor::enqueue(const Uuid& id) {
    if (currentID_.get() == id || std::find(waiting_.begin(), waiting_.end(), id) != waiting_.end()) return;
    waiting_.push_back(id);
    // Does nothing while another job runs; endJob() then takes the id from the queue.
    startNext();
}

void CallProcessor::reprocess(const Uuid& id, const std::optional<std::string>& language) {
    if (!language) {
        enqueue(id);
        return;
    }
    const std::optional<Meeting> meeting = services_.store.meeting(id);
    if (!meeting) return;
    std::string resolved = *language;
    if (resolved == "auto") {
        // "auto" is settled now from the transcript, so that the comparison below is between two
        // actual languages.
        resolved = resolveSummaryLanguage(services_.summary.recognizer, meeting->transcriptText(), "auto",
                                          services_.interface);
    }
    if (resolved == meeting->language) return;
    if (std::optional<Meeting> changed = services_.store.meeting(id)) {
        changed->language = resolved;
        try {
            services_.store.save(*changed);
        } catch (const std::exception&) {
        }
    }
    // Ignored while this very meeting is being processed. In that case endJob() notices that the
    // language differs from the one the summary was asked in, and queues it again.
    enqueue(id);
}

void CallProcessor::resumeWaiting() {
    const std::vector<Meeting> meetings = services_.store.meetings().get();
    for (const Meeting& meeting : meetings) {
        if (meeting.stage == ProcessingStage::waitingForSummaryModel ||
            meeting.stage == ProcessingStage::waitingForSpeechModel) {
            enqueue(meeting.id);
        }
    }
}

void CallProcessor::waitForCompressions() {
    // The empty block gets its turn on the serial queue after the compressions queued before it.
    compressions_.sync([] {});
}

void CallProcessor::startNext() {
    if (currentID_.get() || waiting_.empty()) return;
    const Uuid id = waiting_.front();
    waiting_.pop_front();
    // Set before the work is posted, so an enqueue() in between sees a busy queue and starts no
    // second job.
    currentID_.set(id);
    auto job = std::make_shared<Job>(Job{id, std::nullopt, std::nullopt});
    job_ = job;
    // Posting instead of calling keeps a row of meetings that all lack their package from nesting
    // endJob() and startNext() ever deeper. The weak pointer lets the block notice that the
    // processor has gone before it touches `this`.
    services_.main.async([this, job, alive = std::weak_ptr<bool>(lifetime_)] {
        const std::shared_ptr<bool> owner = alive.lock();
        if (owner && *owner) process(job);
    });
}

template <class Step>
void CallProcessor::guarded(const std::shared_ptr<Job>& job, Step&& step) {
    try {
        step();
    } catch (...) {
        fail(job, std::current_exception());
    }
}

void CallProcessor::process(const std::shared_ptr<Job>& job) {
    const std::optional<Meeting> meeting = services_.store.meeting(job->id);
    // A transcript is saved before its summary begins, so a meeting cut off during the summary
    // resumes there and is not transcribed again.
    if (meeting && !meeting->segments.empty()) {
        summarize(job);
    } else {
        transcribe(job);
    }
}

void CallProcessor::transcribe(const std::shared_ptr<Job>& job) {
    guarded(job, [&] {
        const std::optional<std::filesystem::path> folder = leaseReadyPackage(
            *job, ModelPurpose::speech, ProcessingStage::waitingForSpeechModel, ProcessingStage::transcribing);
        if (!folder) {
            endJob(job);
            return;
        }
        const CallTranscriber transcriber{*job->leased, *folder};
        // The work captures copies of what it needs and neither `this` nor the job; only the
        // completion uses those.
        transcription_ = Task<std::vector<TranscriptSegment>>(
            services_.main,
            [transcriber, meetingFolder = meetingFolder(job->id), layers = services_.speech](const CancelToken& cancel) {
                return transcriber.transcribe(meetingFolder, layers, cancel);
            },
            [this, job](TaskResult<std::vector<TranscriptSegment>> result) { transcribed(job, result); });
    });
}

void CallProcessor::transcribed(const std::shared_ptr<Job>& job,
                                const TaskResult<std::vector<TranscriptSegment>>& result) {
    guarded(job, [&] {
        // Read inside guarded(), so anything value() throws fails the job.
        const std::vector<TranscriptSegment>& segments = result.value();
        if (segments.empty()) throw LocalAIError::noSpeech();

        Meeting meeting = stored(job->id);
        std::vector<std::string> texts;
        for (const TranscriptSegment& segment : segments) texts.push_back(segment.text);

        meeting.segments = segments;
        // The overrides belong to the replaced segments. The revision goes up with the new text,
        // say from 3 to 4, and is handed to the summary engine with it.
        meeting.segmentOverrides.clear();
        meeting.textRevision += 1;
        meeting.speechModelID = job->leased->id;
        meeting.language = resolveSummaryLanguage(services_.summary.recognizer, joined(texts, "\n\n"),
                                                  services_.defaults.stringValue(summaryLanguageKey),
                                                  services_.interface);
        services_.store.save(meeting);
        // The job has room for one lease. The speech package must be given back before summarize()
        // stores the summary package there, or its release would be lost.
        releaseLease(*job);
        // Has its own guarded(), so what it throws there is handled once, not again by the step
        // around it.
        summarize(job);
    });
}

void CallProcessor::summarize(const std::shared_ptr<Job>& job) {
    guarded(job, [&] {
        const std::optional<std::filesystem::path> folder = leaseReadyPackage(
            *job, ModelPurpose::summary, ProcessingStage::waitingForSummaryModel, ProcessingStage::summarizing);
        if (!folder) {
            endJob(job);
            return;
        }

        const Meeting meeting = stored(job->id);
        // Remembered for endJob(), which compares it with the meeting's language when the job
        // ends.
        job->summaryLanguage = meeting.language;
        summary_ = Task<MeetingSummary>(
            services_.main,
            [layers = services_.summary, segments = meeting.effectiveSegments(), revision = meeting.textRevision,
             package = *job->leased, folder = *folder, language = meeting.language](const CancelToken& cancel) {
                TextAnalysisEngine engine(layers);
                return engine.summarize(segments, revision, package, folder, std::nullopt, language, {}, cancel);
            },
            [this, job](TaskResult<MeetingSummary> result) { summarized(job, result); });
    });
}

void CallProcessor::summarized(const std::shared_ptr<Job>& job, const TaskResult<MeetingSummary>& result) {
    guarded(job, [&] {
        Meeting meeting = stored(job->id);
        meeting.summary = result.value();
        // Must come before releaseLease(), which empties `leased`.
        meeting.summaryModelID = job->leased->id;
        meeting.stage = ProcessingStage::ready;
        services_.store.save(meeting);
        releaseLease(*job);
        endJob(job);
    });
}

void CallProcessor::fail(const std::shared_ptr<Job>& job, std::exception_ptr error) {
    releaseLease(*job);
    // A meeting that has been deleted meanwhile has nowhere to keep the error; the job just ends.
    if (std::optional<Meeting> meeting = services_.store.meeting(job->id)) {
        meeting->stage = ProcessingStage::failed;
        meeting->errorMessage = failureDescription(error);
        // A failed save must not stop endJob() from running: currentID_ would stay set and the
        // queue would stand still.
        try {
            services_.store.save(*meeting);
        } catch (const std::exception&) {
        }
    }
    endJob(job);
}

void CallProcessor::endJob(const std::shared_ptr<Job>& job) {
    // Looks at the saved stage and segments, so callers save the outcome before ending the job.
    compressTracks(job->id);
    job_.reset();
    // Cleared before startNext(), which returns at once while an id is set.
    currentID_.set(std::nullopt);

    const std::optional<Meeting> meeting = services_.store.meeting(job->id);
    // A summary asked for in a language the meeting no longer has (it was
    // changed while the job ran) is written again.
    if (meeting && job->summaryLanguage && *job->summaryLanguage != meeting->language &&
        std::find(waiting_.begin(), waiting_.end(), job->id) == waiting_.end()) {
        // If the summary was asked in "uk" and the meeting is now "en", it goes to the back of the
        // queue. Its segments exist, so only the summary is repeated.
        waiting_.push_back(job->id);
    }
    // Checked after the requeue above, so the cue sounds when the queue has run dry and not for a
    // summary about to be replaced.
    if (waiting_.empty() && meeting && meeting->stage == ProcessingStage::ready) {
        services_.sounds.playSoundCue(SoundCue::summaryReady);
    }
    startNext();
}

void CallProcessor::releaseLease(Job& job) {
    // May be called again without harm to the lease count: the first call empties `leased`.
    if (!job.leased) return;
    services_.models.release(*job.leased);
    job.leased.reset();
}

Meeting CallProcessor::stored(const Uuid& id) const {
    std::optional<Meeting> meeting = services_.store.meeting(id);
    if (!meeting) throw MeetingStorageError::meetingNotFound();
    return std::move(*meeting);
}

void CallProcessor::saveStage(const Uuid& id, ProcessingStage stage, bool clearError) {
    Meeting meeting = stored(id);
    meeting.stage = stage;
    if (clearError) meeting.errorMessage.reset();
    services_.store.save(meeting);
}

std::optional<std::filesystem::path> CallProcessor::leaseReadyPackage(Job& job, ModelPurpose purpose,
                                                                     ProcessingStage waiting,
                                                                     ProcessingStage working) {
    const std::optional<ModelPackage> package = readyPackage(purpose);
    if (!package) {
        // An earlier error message stays while the meeting waits; it is cleared once work begins.
        saveStage(job.id, waiting, false);
        return std::nullopt;
    }
    saveStage(job.id, working, true);
    // Acquired after the save, so a save that throws leaves no lease behind. `leased` is set only
    // after acquire() returns, so a failed acquire is not released.
    std::filesystem::path folder = services_.models.acquire(*package);
    job.leased = package;
    return folder;
}

std::optional<ModelPackage> CallProcessor::readyPackage(ModelPurpose purpose) const {
    std::optional<ModelPackage> package = services_.models.package(purpose);
    if (!package || services_.models.state(*package) != ModelReadiness::ready()) return std::nullopt;
    return package;
}

std::filesystem::path CallProcessor::meetingFolder(const Uuid& id) const {
    return services_.store.rootDirectory() / id.text();
}

void CallProcessor::compressTracks(const Uuid& id) {
    const std::optional<Meeting> meeting = services_.store.meeting(id);
    if (!meeting) return;
    // Without a transcript the audio may still be transcribed.
    if (meeting->segments.empty() && meeting->stage != ProcessingStage::failed) return;
    // The block shares ownership of the flag and holds no `this`, so it can still read the flag
    // during destruction. The same folder comes here again at each launch, so compressAll() must
    // accept tracks it has already handled.
    compressions_.async([tracks = &services_.tracks, folder = meetingFolder(id), active = compressing_] {
        if (*active) tracks->compressAll(folder);
    });
}

}  // namespace tovira
