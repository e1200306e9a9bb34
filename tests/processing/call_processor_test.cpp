/*
 * Follows meetings through CallProcessor, from the queue over transcription and summary to their
 * last stage, with recognizer and language model scripted by ProcessingHarness. Most tests store
 * meetings, start the processor, run the harness until idle and then read back the stored meeting,
 * its track files, the model leases and the summary sounds. The order counts: meetings stored
 * before the start are queued by the launch itself, later ones only when a test enqueues them.
 */
#include "processing/call_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "models/local_ai_error.h"
#include "platform/llm_runtime_error.h"
#include "processing/processing_harness.h"
#include "records/meeting_storage_error.h"

namespace tovira {
namespace {

using Stage = ProcessingStage;
using Stages = std::vector<ProcessingStage>;
using testing::ProcessingHarness;

// The overview expected in Ukrainian for the harness's ordinary short recording; tests that need a
// real summary call speakAtLength first.
const std::string tooLittle = "Замало змісту для підсумку: у записі майже немає розмови.";

class CallProcessorTest : public ::testing::Test {
protected:
    void installBoth() {
        h.install(ProcessingHarness::speechID);
        h.install(ProcessingHarness::summaryID);
    }

    // Saved meetings with speech, queued in the order made.
    std::vector<Meeting> queueSaved(CallProcessor& processor, int count) {
        // Every meeting is stored before the first is queued. The processor must be running
        // already, so the first one becomes current at once and the others wait.
        std::vector<Meeting> meetings;
        for (int i = 0; i < count; ++i) meetings.push_back(h.addMeeting(Stage::saved));
        for (const Meeting& meeting : meetings) processor.enqueue(meeting.id);
        return meetings;
    }

    // Records the changes from here on, not the value of the moment: a test that watches after the
    // start does not see the meeting already being processed.
    void watchCurrent() {
        currentWatch = h.processor->currentID().observe([this](const std::optional<Uuid>& id) { current.push_back(id); });
    }

    ProcessingHarness h;
    Connection currentWatch;
    std::vector<std::optional<Uuid>> current;
};

TEST_F(CallProcessorTest, TranscribesSummarizesAndCompressesAMeeting) {
    installBoth();
    const Meeting saved = h.addMeeting(Stage::saved);
    h.recognizer.answerOtherwise("en");
    // Held loads stop the transcription midway, so that the stage and the lease can be checked
    // while it runs.
    h.toolkit.holdLoads();
    CallProcessor& processor = h.start();
    watchCurrent();

    // At launch the saved meeting is queued and starts at once.
    EXPECT_EQ(processor.currentID().get(), saved.id);
    const bool loading = h.runUntil([&] { return h.toolkit.waitForLoads(1, 0); });
    // The stage is stored and the model leased before the recognizer has loaded, not after it.
    EXPECT_EQ(h.meeting(saved.id).stage, Stage::transcribing);
    EXPECT_EQ(h.models->leaseCount(ProcessingHarness::speechID), 1);
    h.toolkit.releaseLoads();  // whatever happened, or the transcription never ends
    ASSERT_TRUE(loading);
    ASSERT_TRUE(h.runUntilIdle());

    const Meeting done = h.meeting(saved.id);
    // The stages as they were stored, so a skipped or repeated step shows even though the end is
    // the same.
    EXPECT_EQ(h.stagesOf(saved.id), (Stages{Stage::saved, Stage::transcribing, Stage::summarizing, Stage::ready}));
    ASSERT_FALSE(done.segments.empty());
    EXPECT_EQ(done.segments.front().text, "Добрий день колеги.");
    // Transcribing raises the revision by one, and the summary below carries the same number,
    // which ties it to the text it was made from.
    EXPECT_EQ(done.textRevision, saved.textRevision + 1);
    EXPECT_EQ(done.speechModelID, ProcessingHarness::speechID);
    EXPECT_EQ(done.summaryModelID, ProcessingHarness::summaryID);
    EXPECT_EQ(done.language, "en");  // the conversation's
    ASSERT_TRUE(done.summary);
    EXPECT_EQ(done.summary->textRevision, done.textRevision);
    EXPECT_EQ(done.summary->overview, "Too little to summarize: the recording has almost no conversation.");
    EXPECT_EQ(done.errorMessage, std::nullopt);

    EXPECT_EQ(h.models->leaseCount(ProcessingHarness::speechID), 0);
    EXPECT_EQ(h.models->leaseCount(ProcessingHarness::summaryID), 0);
    // Both tracks end up as .m4a and the .caf files are gone.
    EXPECT_TRUE(h.hasFile(saved.id, "me.m4a") && h.hasFile(saved.id, "others.m4a"));
    EXPECT_FALSE(h.hasFile(saved.id, "me.caf") || h.hasFile(saved.id, "others.caf"));
    EXPECT_EQ(h.summarySounds(), 1);
    // The watch began after the meeting had become current, so only its end was recorded.
    EXPECT_EQ(current, (std::vector<std::optional<Uuid>>{std::nullopt}));
}

TEST_F(CallProcessorTest, TakesTheSummaryLanguageFromTheSetting) {
    installBoth();
    // The recognizer still answers "en"; the setting has to win over the language it finds.
    h.defaults.set("summaryLanguage", Json("uk"));
    h.recognizer.answerOtherwise("en");
    const Meeting saved = h.addMeeting(Stage::saved);
    h.start();
    ASSERT_TRUE(h.runUntilIdle());
    EXPECT_EQ(h.meeting(saved.id).language, "uk");
    EXPECT_EQ(h.meeting(saved.id).summary->overview, tooLittle);
}

TEST_F(CallProcessorTest, FailsARecordingWithoutSpeechAndStillCompressesIt) {
    installBoth();
    // The false makes a recording without speech.
    const Meeting silent = h.addMeeting(Stage::saved, false);
    h.start();
    ASSERT_TRUE(h.runUntilIdle());

    const Meeting failed = h.meeting(silent.id);
    EXPECT_EQ(failed.stage, Stage::failed);
    EXPECT_EQ(failed.errorMessage, "У записі не знайдено мовлення. Аудіо збережено.");
    EXPECT_TRUE(hasNoSpeech(failed));
    EXPECT_TRUE(h.hasFile(silent.id, "me.m4a"));
    EXPECT_EQ(h.models->leaseCount(ProcessingHarness::speechID), 0);
    EXPECT_EQ(h.summarySounds(), 0);

    // The same failed meeting with another message is not counted, so hasNoSpeech depends on the
    // message text and not on the stage alone.
    Meeting other = failed;
    other.errorMessage = "Інша помилка";
    EXPECT_FALSE(hasNoSpeech(other));
}

TEST_F(CallProcessorTest, WaitsForModelsUntilQueuedAgain) {
    // No model is installed here, so the meeting has to stop before each step that needs one.
    const Meeting saved = h.addMeeting(Stage::saved);
    CallProcessor& processor = h.start();
    ASSERT_TRUE(h.runUntilIdle());
    EXPECT_EQ(h.meeting(saved.id).stage, Stage::waitingForSpeechModel);
    EXPECT_TRUE(h.toolkit.loads().empty());
    EXPECT_TRUE(h.hasFile(saved.id, "me.caf"));  // it may still be transcribed
    EXPECT_EQ(h.summarySounds(), 0);

    ASSERT_TRUE(h.prepare(ProcessingHarness::speechID));
    // Resuming takes the meeting up again with the speech model there, and it now gets as far as
    // the missing summary model.
    processor.resumeWaiting();
    ASSERT_TRUE(h.runUntilIdle());
    // The transcript is stored before the summary model is asked for, so the wait for that model
    // does not lose it.
    EXPECT_EQ(h.meeting(saved.id).stage, Stage::waitingForSummaryModel);
    EXPECT_FALSE(h.meeting(saved.id).segments.empty());
    EXPECT_TRUE(h.hasFile(saved.id, "me.m4a"));  // the transcript is kept
    EXPECT_EQ(h.models->leaseCount(ProcessingHarness::speechID), 0);

    ASSERT_TRUE(h.prepare(ProcessingHarness::summaryID));
    processor.resumeWaiting();
    ASSERT_TRUE(h.runUntilIdle());
    EXPECT_EQ(h.meeting(saved.id).stage, Stage::ready);
    // The count covers the whole test: 2 loads for 2 tracks. Had the last resume transcribed
    // again, it would be 4.
    EXPECT_EQ(h.toolkit.loads().size(), 2u);  // transcribed once, one recognizer per track
    EXPECT_EQ(h.summarySounds(), 1);
}

TEST_F(CallProcessorTest, RunsQueuedMeetingsOneAtATimeInTheirOrder) {
    installBoth();
    CallProcessor& processor = h.start();
    // Watching starts before anything is queued, so the first meeting's id is recorded too.
    watchCurrent();
    const std::vector<Meeting> queued = queueSaved(processor, 3);
    const Meeting& first = queued[0];
    const Meeting& second = queued[1];
    const Meeting& third = queued[2];
    // Neither call may add an entry: the waiting list below still holds just the second and the
    // third.
    processor.enqueue(first.id);   // being processed
    processor.enqueue(second.id);  // waiting already
    EXPECT_EQ(processor.currentID().get(), first.id);
    EXPECT_EQ(processor.waiting(), (std::deque<Uuid>{second.id, third.id}));

    ASSERT_TRUE(h.runUntilIdle());
    // The current id is cleared after each meeting before the next one is taken, which makes six
    // changes for three meetings.
    EXPECT_EQ(current, (std::vector<std::optional<Uuid>>{first.id, std::nullopt, second.id, std::nullopt, third.id,
                                                         std::nullopt}));
    for (const Meeting& meeting : {first, second, third}) EXPECT_EQ(h.meeting(meeting.id).stage, Stage::ready);
    EXPECT_EQ(h.summarySounds(), 1);  // once, after the last
}

TEST_F(CallProcessorTest, IsSilentWhenTheLastMeetingDidNotComeOutReady) {
    installBoth();
    CallProcessor& processor = h.start();
    const Meeting spoken = h.addMeeting(Stage::saved);
    // The silent meeting is queued last on purpose: the one before it comes out ready, and still
    // no sound may follow.
    const Meeting silent = h.addMeeting(Stage::saved, false);
    processor.enqueue(spoken.id);
    processor.enqueue(silent.id);
    ASSERT_TRUE(h.runUntilIdle());
    EXPECT_EQ(h.meeting(spoken.id).stage, Stage::ready);
    EXPECT_EQ(h.meeting(silent.id).stage, Stage::failed);
    EXPECT_EQ(h.summarySounds(), 0);
}

TEST_F(CallProcessorTest, AFailureThatIsNoExceptionOfOursIsStoredAsUnknownInUkrainian) {
    installBoth();
    // A longer talk is needed to reach the model at all; the short one would get the fixed
    // overview without it.
    h.speakAtLength();
    // An int is thrown, which no handler for std::exception catches, so the processor needs a
    // handler for everything else.
    h.runtime.failLoading(std::make_exception_ptr(42));
    const Meeting saved = h.addMeeting(Stage::saved);
    h.start();
    ASSERT_TRUE(h.runUntilIdle());
    EXPECT_EQ(h.meeting(saved.id).stage, Stage::failed);
    EXPECT_EQ(h.meeting(saved.id).errorMessage, "Невідома помилка");
}

TEST_F(CallProcessorTest, KeepsTheTranscriptWhenTheSummaryFailsAndSummarizesItAgain) {
    installBoth();
    h.speakAtLength();
    // Loading fails only for the summary, after the transcript has been stored.
    h.runtime.failLoading(std::make_exception_ptr(LlmRuntimeError::modelUnavailable("no forward pass")));
    const Meeting saved = h.addMeeting(Stage::saved);
    CallProcessor& processor = h.start();
    ASSERT_TRUE(h.runUntilIdle());

    Meeting failed = h.meeting(saved.id);
    EXPECT_EQ(failed.stage, Stage::failed);
    // The expected text is built with an empty detail, so this also checks that "no forward pass"
    // does not get into the message shown to the user.
    EXPECT_EQ(failed.errorMessage, LlmRuntimeError::modelUnavailable("").description());
    EXPECT_FALSE(failed.segments.empty());
    EXPECT_EQ(h.models->leaseCount(ProcessingHarness::summaryID), 0);
    EXPECT_TRUE(h.hasFile(saved.id, "me.m4a"));

    // Loading works again from here, so the second run can succeed.
    h.runtime.failLoading(nullptr);
    h.runtime.respond([](const ChatInput&) {
        return ScriptedChatRuntime::Reply::answer("Головне:\n- Обговорили бюджет проекту (0:00)");
    });
    // No language is given, which asks for the summary again in the one the meeting has.
    processor.reprocess(saved.id, std::nullopt);
    ASSERT_TRUE(h.runUntilIdle());
    const Meeting ready = h.meeting(saved.id);
    EXPECT_EQ(ready.stage, Stage::ready);
    EXPECT_EQ(ready.summary->overview, "Обговорили бюджет проекту");
    EXPECT_EQ(ready.errorMessage, std::nullopt);  // cleared when the summary began
    // The same revision and the unchanged number of loads show that only the summary was made
    // anew.
    EXPECT_EQ(ready.textRevision, failed.textRevision);
    EXPECT_EQ(h.toolkit.loads().size(), 2u);  // not transcribed again
}

TEST_F(CallProcessorTest, ReprocessesInAnotherLanguageOnlyWhenItChanges) {
    installBoth();
    h.recognizer.answerOtherwise("en");
    const Meeting saved = h.addMeeting(Stage::saved);
    CallProcessor& processor = h.start();
    ASSERT_TRUE(h.runUntilIdle());
    const Meeting english = h.meeting(saved.id);
    ASSERT_EQ(english.language, "en");

    // "auto" comes out as the "en" already found and "en" is the same outright, so neither call
    // may queue the meeting.
    processor.reprocess(saved.id, "auto");
    EXPECT_FALSE(processor.currentID().get());
    processor.reprocess(saved.id, "en");
    EXPECT_FALSE(processor.currentID().get());
    ASSERT_TRUE(h.runUntilIdle());
    // The whole meeting is compared, so even a rewritten summary or a raised revision would show.
    EXPECT_EQ(h.meeting(saved.id), english);

    processor.reprocess(saved.id, "uk");
    // The new language is stored by the call itself, before the processing has run.
    EXPECT_EQ(h.meeting(saved.id).language, "uk");
    ASSERT_TRUE(h.runUntilIdle());
    EXPECT_EQ(h.meeting(saved.id).summary->overview, tooLittle);
    // Still the two loads of the first run: another language needs a new summary, not a new
    // transcript.
    EXPECT_EQ(h.toolkit.loads().size(), 2u);

    processor.reprocess(Uuid::random(), "uk");  // no such meeting
    EXPECT_FALSE(processor.currentID().get());
}

TEST_F(CallProcessorTest, WritesTheSummaryAgainWhenTheLanguageChangesWhileItIsWritten) {
    installBoth();
    h.speakAtLength();
    h.recognizer.answerOtherwise("uk");
    // Holds the first summary in the model until the language has been changed. A shared future
    // stays ready once released, and the reply takes its copies by value because it runs on the
    // model's thread.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    h.runtime.respond([released, calls](const ChatInput& input) {
        // Only the first call waits; the one for the new language passes straight through.
        if ((*calls)++ == 0) released.wait();
        // The answer follows the language of the prompt, so the overview tells which of the two
        // requests it came from.
        const bool english = input.messages.at(1).content.starts_with("Conversation text:");
        return ScriptedChatRuntime::Reply::answer(english ? "Highlights:\n- Discussed the project budget (0:00)"
                                                          : "Головне:\n- Обговорили бюджет проекту (0:00)");
    });
    const Meeting saved = h.addMeeting(Stage::saved);
    CallProcessor& processor = h.start();
    const bool summarizing = h.runUntil([&] { return h.meeting(saved.id).stage == Stage::summarizing; });
    // The change comes while the first summary is still held, so that one is out of date before it
    // is finished.
    if (summarizing) processor.reprocess(saved.id, "en");
    // Released whatever happened: the model's thread must not outlive the promise.
    release.set_value();
    ASSERT_TRUE(summarizing);
    EXPECT_EQ(h.meeting(saved.id).language, "en");
    ASSERT_TRUE(h.runUntilIdle());
    EXPECT_EQ(h.meeting(saved.id).stage, Stage::ready);
    // The Ukrainian answer of the first call is not kept, and the two writings end in a single
    // sound.
    EXPECT_EQ(h.meeting(saved.id).summary->overview, "Discussed the project budget");
    EXPECT_EQ(h.summarySounds(), 1);
}

TEST_F(CallProcessorTest, QueuesInterruptedAndUntranscribedMeetingsAtLaunchAndCompressesFinishedOnes) {
    // One meeting for each case at launch. The order of making matters, since the queue checked
    // below follows from it.
    const Meeting paused = h.addMeeting(Stage::processingPaused);
    const Meeting untranscribed = h.addMeeting(Stage::saved);
    Meeting transcribed = h.addMeeting(Stage::saved);
    // Segments make this saved meeting count as transcribed, which keeps it out of the queue.
    transcribed.segments = {{1, 0, 1, "Добрий день колеги.", "others"}};
    h.store.save(transcribed);
    const Meeting failed = h.addMeeting(Stage::failed);
    const Meeting recording = h.addMeeting(Stage::recording);

    // Without models every queued meeting ends up waiting, and keeps its tracks.
    CallProcessor& processor = h.start();
    watchCurrent();
    // The untranscribed meeting was made after the paused one and therefore comes first; the
    // transcribed, failed and recording ones are in neither place.
    EXPECT_EQ(processor.currentID().get(), untranscribed.id);  // the store lists newest first
    EXPECT_EQ(processor.waiting(), (std::deque<Uuid>{paused.id}));
    ASSERT_TRUE(h.runUntilIdle());

    EXPECT_EQ(h.meeting(untranscribed.id).stage, Stage::waitingForSpeechModel);
    EXPECT_EQ(h.meeting(paused.id).stage, Stage::waitingForSpeechModel);
    EXPECT_EQ(h.meeting(transcribed.id).stage, Stage::saved);  // a saved meeting with segments is not queued
    EXPECT_EQ(h.meeting(recording.id).stage, Stage::recording);
    EXPECT_TRUE(h.hasFile(untranscribed.id, "me.caf"));
    EXPECT_TRUE(h.hasFile(paused.id, "me.caf"));
    // A meeting still being recorded is left alone, as its tracks are in use.
    EXPECT_TRUE(h.hasFile(recording.id, "me.caf"));
    // These two are not queued, yet their tracks are compressed at launch, which needs no model.
    EXPECT_TRUE(h.hasFile(transcribed.id, "me.m4a"));
    EXPECT_TRUE(h.hasFile(failed.id, "me.m4a"));
}

TEST_F(CallProcessorTest, ForgetsAMeetingRemovedWhileItWaits) {
    installBoth();
    CallProcessor& processor = h.start();
    const std::vector<Meeting> queued = queueSaved(processor, 3);
    // The middle one is taken, so there is a meeting being processed before it and one waiting
    // behind it.
    const Meeting& removed = queued[1];
    const Meeting& last = queued[2];
    h.store.deleteMeeting(removed.id);
    ASSERT_TRUE(h.runUntilIdle());

    // Neither the record nor the folder may come back, as would happen if the processor saved a
    // meeting it still had in its queue.
    EXPECT_FALSE(h.store.meeting(removed.id));
    EXPECT_FALSE(std::filesystem::exists(h.store.rootDirectory() / removed.id.text()));
    // The deleted entry must not hold up the queue behind it.
    EXPECT_EQ(h.meeting(last.id).stage, Stage::ready);
    EXPECT_EQ(h.models->leaseCount(ProcessingHarness::speechID), 0);
}

TEST_F(CallProcessorTest, FailsAMeetingWhenThePackageNoLongerMatchesItsReceipt) {
    installBoth();
    const Meeting saved = h.addMeeting(Stage::saved);
    h.start();
    // The file goes after the start has queued the meeting and before the harness runs on, so the
    // package was complete at launch.
    std::filesystem::remove(h.models->root() / ProcessingHarness::speechID / "parakeet_vocab.json");
    ASSERT_TRUE(h.runUntilIdle());
    // A damaged package fails the meeting, unlike a model that was never installed, which leaves
    // it waiting.
    EXPECT_EQ(h.meeting(saved.id).stage, Stage::failed);
    EXPECT_EQ(h.meeting(saved.id).errorMessage, LocalAIError::notPrepared().description());
    // The lease is given back on this path too.
    EXPECT_EQ(h.models->leaseCount(ProcessingHarness::speechID), 0);
    EXPECT_TRUE(h.hasFile(saved.id, "me.m4a"));  // failed meetings are done with their tracks
}

}  // namespace
}  // namespace tovira
