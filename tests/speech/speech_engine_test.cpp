/*
 * Tests SpeechEngine in its two uses. For a file, prepareManager loads a recognizer and
 * transcribeFile feeds it windows of up to 300 s at 16 kHz, moves what was heard to its time in
 * the file, numbers the segments and reports progress. For dictation, the engine keeps one
 * recognizer in a slot, loads it when first needed and cleans it up on a change of folder, on
 * unload and at its own end. The scripted toolkit records loads, recognitions and clean-ups, from
 * which the tests read window sizes and lifetimes.
 */
#include "speech/speech_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "models/local_ai_error.h"
#include "platform/fake/scripted_speech_toolkit.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "speech/speech_fixtures.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::Burst;
using Operation = ScriptedSpeechToolkit::Operation;

// A burst every 10 s, at 1 s, 11 s, 21 s …, up to `seconds`.
std::vector<Burst> burstsEvery10s(double seconds) {
    std::vector<Burst> bursts;
    // A burst is added only if its half second ends within the track: 650 s gives 65, from 1 s to
    // 641 s.
    for (double start = 1; start + 0.5 <= seconds; start += 10) bursts.push_back({start});
    return bursts;
}

// Gives the kind of LocalAIError that work ends with, or nothing when it returns; another
// exception passes through and fails the test.
std::optional<LocalAIError::Case> localAIErrorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const LocalAIError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class SpeechEngineTest : public ::testing::Test {
protected:
    SpeechEngineTest() { toolkit.respond(testing::hearBursts()); }

    fs::path track(double seconds, const std::vector<Burst>& bursts) {
        const fs::path file = dir / ("track-" + std::to_string(++tracks) + ".caf");
        testing::writeTrack(files, file, seconds, bursts);
        return file;
    }

    std::shared_ptr<SpeechRecognizer> recognizer() { return engine.prepareManager(package, models, cancel); }

    std::vector<TranscriptSegment> transcribe(const fs::path& file, std::vector<TranscriptSegment> prior = {},
                                              std::optional<double> endTime = std::nullopt, double startTime = 0) {
        // The pointer from recognizer() is a temporary that lives to the end of this full
        // expression, so the recognizer outlasts the call.
        return engine.transcribeFile(
            file, *recognizer(), std::move(prior), endTime,
            [this](const std::vector<TranscriptSegment>& segments, double position) {
                progress.push_back({segments.size(), position});
            },
            startTime, cancel);
    }

    testing::TempDir dir;
    MediaAudioFile files;
    SoxrAudioConverter converter;
    ScriptedSpeechToolkit toolkit;
    // Declared after toolkit, files and converter and so destroyed before them: the engine's end
    // cleans up a dictation recognizer, which still reaches the toolkit.
    SpeechEngine engine{{toolkit, files, converter}};
    ModelPackage package = testing::catalogPackage(modelPackageIDs::parakeetUltra);
    fs::path models = dir / "Models" / "parakeet-ultra";
    CancelToken cancel;
    std::vector<std::pair<std::size_t, double>> progress;  // segments so far, position
    int tracks = 0;
};

TEST_F(SpeechEngineTest, TranscribesALongTrackInWindowsCutInTheQuietOfTheirTails) {
    // 650 s are 10'400'000 samples. A window takes 4'800'000, its last 320'000 are searched, and
    // the cut falls at 4'480'000 + 800. The next window starts at the cut, not at 300 s, so
    // nothing is skipped: 10'400'000 - 2 * 4'480'800 = 1'438'400 samples are left for the last.
    const std::vector<Burst> bursts = burstsEvery10s(650);
    const std::vector<TranscriptSegment> segments = transcribe(track(650, bursts));

    // Each tail's first frame is silent here, so each window is cut in its
    // middle, 0.05 s into the last 20 s; the last window runs to the end.
    EXPECT_EQ(toolkit.recognitions(), (std::vector<std::size_t>{4'480'800, 4'480'800, 1'438'400}));
    ASSERT_EQ(segments.size(), bursts.size());
    for (std::size_t index = 0; index < segments.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(segments[index].id, std::int64_t(index) + 1);
        // Times are heard from the start of a window: the burst at 281 s lies 0.95 s into the
        // second and has to be moved by 280.05.
        EXPECT_NEAR(segments[index].start, bursts[index].start, 0.011);
        EXPECT_NEAR(segments[index].end, bursts[index].start + 0.5, 0.011);
        EXPECT_EQ(segments[index].text, "w30");
        EXPECT_FALSE(segments[index].speaker);
    }
    ASSERT_EQ(progress.size(), 3u);
    // The bursts from 1 s to 271 s lie before the first cut, and the position reported is that
    // cut, 4'480'800 / 16'000 = 280.05 s.
    EXPECT_EQ(progress[0].first, 28u);
    EXPECT_DOUBLE_EQ(progress[0].second, 280.05);
    EXPECT_DOUBLE_EQ(progress[1].second, 560.1);
    EXPECT_DOUBLE_EQ(progress[2].second, 650);
    EXPECT_EQ(progress[2].first, bursts.size());
}

TEST_F(SpeechEngineTest, CutsEveryWindowButTheLast) {
    // Exactly 300 s still goes as one window. With 300.5 s, 4'808'000 samples, the first is cut at
    // 4'480'800 and 327'200 stay for the last.
    const struct {
        double seconds;
        std::vector<std::size_t> windows;
    } cases[] = {
        {250, {4'000'000}},
        {300, {4'800'000}},
        {300.5, {4'480'800, 327'200}},
        {0.2, {3'200}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.seconds);
        ScriptedSpeechToolkit counting;
        counting.respond(testing::hearBursts());
        SpeechEngine own({counting, files, converter});
        auto recognizer = own.prepareManager(package, models, cancel);
        // The burst at 0.05 s gives each track some speech, as one without would end in noSpeech.
        // The empty progress function is allowed.
        own.transcribeFile(track(test.seconds, {{0.05, 0.1}}), *recognizer, {}, std::nullopt, {}, 0, cancel);
        EXPECT_EQ(counting.recognitions(), test.windows);
        recognizer->cleanUp();
    }
}

TEST_F(SpeechEngineTest, NumbersOnFromThePriorSegmentsAndStartsAtTheStartTime) {
    const std::vector<TranscriptSegment> prior = {{1, 0, 2, "Раз."}, {2, 3, 4, "Два."}};
    // From 100 s to the end at 250 s are 150 * 16'000 = 2'400'000 samples. The burst at 50 s is
    // passed over; the one at 150 s becomes id 3 with its time in the file, not in the stretch.
    const std::vector<TranscriptSegment> segments = transcribe(track(250, {{50}, {150}}), prior, std::nullopt, 100);

    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], prior[0]);
    EXPECT_EQ(segments[1], prior[1]);
    EXPECT_EQ(segments[2].id, 3);
    EXPECT_NEAR(segments[2].start, 150, 0.011);
    EXPECT_EQ(toolkit.recognitions(), std::vector<std::size_t>{2'400'000});
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_DOUBLE_EQ(progress[0].second, 250);
}

TEST_F(SpeechEngineTest, TakesAStartTimeWithinTheFile) {
    const fs::path file = track(20, {{5}, {15}});
    // A start before 0 counts as 0. From 19.95 s only 0.05 s are left and from 25 s nothing; the
    // prior line then comes back alone, without noSpeech or noAudio.
    const struct {
        double startTime;
        std::size_t segments;
    } cases[] = {{-3, 2}, {10, 1}, {19.95, 0}, {25, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.startTime);
        const std::vector<TranscriptSegment> prior = {{1, 0, 1, "Раз."}};
        EXPECT_EQ(transcribe(file, prior, std::nullopt, test.startTime).size(), 1 + test.segments);
    }
}

TEST_F(SpeechEngineTest, WithAnEndTimeTranscribesOnlyTheWholeWindowsThatEndByIt) {
    // The second window spans 280.05 to 580.05 s and ends by 620. A third would reach to 860.1 s,
    // so it is left out although the file has almost 90 s more, and 28 + 28 segments remain.
    const std::vector<TranscriptSegment> segments = transcribe(track(650, burstsEvery10s(650)), {}, 620.0);
    EXPECT_EQ(toolkit.recognitions(), (std::vector<std::size_t>{4'480'800, 4'480'800}));
    EXPECT_EQ(segments.size(), 56u);

    // Silence is no failure then: the caller goes on from where it stands.
    EXPECT_TRUE(transcribe(track(30, {}), {}, 400.0).empty());
}

TEST_F(SpeechEngineTest, FailsATrackWithoutAudioOrSpeech) {
    EXPECT_EQ(localAIErrorOf([&] { transcribe(track(0, {})); }), LocalAIError::Case::noAudio);
    EXPECT_EQ(localAIErrorOf([&] { transcribe(track(30, {})); }), LocalAIError::Case::noSpeech);
    // Too short for any window.
    EXPECT_EQ(localAIErrorOf([&] { transcribe(track(0.1, {{0, 0.1}})); }), LocalAIError::Case::noSpeech);
    // Only the silent 30 s reached the recognizer; the empty track and the one of 1'600 samples
    // end before it.
    EXPECT_EQ(toolkit.recognitions().size(), 1u);
    EXPECT_THROW(transcribe(dir / "missing.caf"), AudioFileError);
}

TEST_F(SpeechEngineTest, StopsWhenCancelledBeforeAWindowOrDuringARecognition) {
    const fs::path file = track(650, burstsEvery10s(650));
    auto recognizer = this->recognizer();
    const struct {
        const char* name;
        std::function<void(const CancelToken&)> cancelDuringProgress;
        std::function<void(const CancelToken&)> cancelDuringRecognition;
        std::size_t recognitions;
    } cases[] = {
        {"before the first window", {}, {}, 0},
        {"after the first window", [](const CancelToken& token) { token.cancel(); }, {}, 1},
        {"during a recognition", {}, [](const CancelToken& token) { token.cancel(); }, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedSpeechToolkit own;
        CancelToken token;
        if (!test.cancelDuringProgress && !test.cancelDuringRecognition) token.cancel();
        own.respond([&](std::span<const float>) {
            if (test.cancelDuringRecognition) test.cancelDuringRecognition(token);
            return std::vector<TimedWord>{{"Так.", 0, 1}};
        });
        SpeechEngine engine({own, files, converter});
        // Takes a token of its own, as the one cancelled in the first case would stop the load and
        // transcribeFile would not be reached.
        auto ownRecognizer = engine.prepareManager(package, models, CancelToken());
        const SpeechEngine::Progress progress = [&](const std::vector<TranscriptSegment>&, double) {
            if (test.cancelDuringProgress) test.cancelDuringProgress(token);
        };
        EXPECT_THROW(engine.transcribeFile(file, *ownRecognizer, {}, std::nullopt, progress, 0, token),
                     CancellationError);
        // The token is looked at before a window and after a recognition, so at most one is made
        // of the three the track needs.
        EXPECT_EQ(own.recognitions().size(), test.recognitions);
        ownRecognizer->cleanUp();
    }
    recognizer->cleanUp();
}

TEST_F(SpeechEngineTest, PassesTheToolkitsFailuresOnUnchanged) {
    const fs::path file = track(650, burstsEvery10s(650));
    for (const Operation operation : {Operation::makeDecoderState, Operation::recognize, Operation::timedWords}) {
        SCOPED_TRACE(int(operation));
        auto recognizer = this->recognizer();
        // Armed after the recognizer is made, so that it strikes inside transcribeFile. The error
        // has to arrive as thrown, not turned into a LocalAIError.
        toolkit.failNext(operation, std::runtime_error("the toolkit failed"));
        try {
            engine.transcribeFile(file, *recognizer, {}, std::nullopt, {}, 0, cancel);
            ADD_FAILURE() << "transcribed";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "the toolkit failed");
        }
        recognizer->cleanUp();
    }
}

TEST_F(SpeechEngineTest, LoadsThePackagesModelVersionFromItsFolder) {
    const struct {
        std::string_view id;
        const char* load;
    } cases[] = {{modelPackageIDs::parakeetUltra, "ultra"}, {modelPackageIDs::parakeetV3, "v3"}};
    for (const auto& test : cases) {
        ScriptedSpeechToolkit own;
        SpeechEngine engine({own, files, converter});
        auto recognizer = engine.prepareManager(testing::catalogPackage(test.id), models, cancel);
        recognizer->cleanUp();
        EXPECT_EQ(own.calls(), (std::vector<std::string>{"load " + models.string() + " " + test.load, "recognizer 1",
                                                         "clean up 1"}));
    }
}

TEST_F(SpeechEngineTest, PreparesNothingForAnotherPackageAFolderMissingOrACancelledTask) {
    CancelToken cancelled;
    cancelled.cancel();
    const struct {
        const char* name;
        ModelPackage package;
        fs::path folder;
        const CancelToken* token;
        // Nothing here stands for a CancellationError, which is no LocalAIError.
        std::optional<LocalAIError::Case> error;
    } cases[] = {
        {"a summary package", testing::catalogPackage(modelPackageIDs::gemmaE2B), models, &cancel,
         LocalAIError::Case::notPrepared},
        {"no folder", package, fs::path(), &cancel, LocalAIError::Case::notPrepared},
        {"cancelled", package, models, &cancelled, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.error) {
            EXPECT_EQ(localAIErrorOf([&] { engine.prepareManager(test.package, test.folder, *test.token); }),
                      test.error);
        } else {
            EXPECT_THROW(engine.prepareManager(test.package, test.folder, *test.token), CancellationError);
        }
    }
    // All three are refused before a load is started.
    EXPECT_TRUE(toolkit.loads().empty());
}

TEST_F(SpeechEngineTest, CleansUpARecognizerWhoseTaskWasCancelledDuringTheLoad) {
    // The load is held until the token is cancelled, so the cancel surely falls within it.
    // Released first, the load could finish and recognizer() return before the cancel.
    toolkit.holdLoads();
    std::thread cancelling([&] {
        toolkit.waitForLoads(1);
        cancel.cancel();
        toolkit.releaseLoads();
    });
    EXPECT_THROW(recognizer(), CancellationError);
    cancelling.join();
    EXPECT_EQ(toolkit.liveRecognizers(), 0u);
}

TEST_F(SpeechEngineTest, PassesALoadFailureOnUnchanged) {
    toolkit.failNext(Operation::loadModels, SpeechToolkitError::modelsUnsupported(models));
    EXPECT_THROW(recognizer(), SpeechToolkitError);
    // This time the models load and the step after that fails; no recognizer may be left over.
    toolkit.failNext(Operation::makeRecognizer, std::runtime_error("no recognizer"));
    EXPECT_THROW(recognizer(), std::runtime_error);
    EXPECT_EQ(toolkit.liveRecognizers(), 0u);
}

class DictationSlotTest : public SpeechEngineTest {};

TEST_F(DictationSlotTest, KeepsOneRecognizerForAFolder) {
    const auto first = engine.dictationManager(package, models);
    const auto second = engine.dictationManager(package, models);
    EXPECT_EQ(first, second);
    EXPECT_EQ(toolkit.loads().size(), 1u);
}

TEST_F(DictationSlotTest, CleansUpTheRecognizerOfAnotherFolderBeforeLoading) {
    // The results are dropped, yet "clean up 1" comes only with folder b, so the slot itself keeps
    // the recognizer. It is cleaned up before the next load, so the two are not live at once.
    engine.dictationManager(package, dir / "a");
    engine.dictationManager(package, dir / "b");
    EXPECT_EQ(toolkit.calls(),
              (std::vector<std::string>{"load " + (dir / "a").string() + " ultra", "recognizer 1", "clean up 1",
                                        "load " + (dir / "b").string() + " ultra", "recognizer 2"}));
}

TEST_F(DictationSlotTest, LoadsAgainAfterAFailedLoad) {
    toolkit.failNext(Operation::loadModels, std::runtime_error("not now"));
    EXPECT_THROW(engine.dictationManager(package, models), std::runtime_error);
    // A failed load leaves the slot empty, not stuck with the error. The failed attempt is counted
    // too, hence 2 loads.
    EXPECT_NE(engine.dictationManager(package, models), nullptr);
    EXPECT_EQ(toolkit.loads().size(), 2u);
}

TEST_F(DictationSlotTest, CallsIssuedTogetherShareOneLoad) {
    toolkit.holdLoads();
    std::shared_ptr<SpeechRecognizer> first;
    std::shared_ptr<SpeechRecognizer> second;
    std::thread one([&] { first = engine.dictationManager(package, models); });
    // Waits until the first call is inside its load, so that the second cannot be the one to start
    // it.
    ASSERT_TRUE(toolkit.waitForLoads(1));
    std::atomic<bool> issued{false};
    std::thread two([&] {
        // Set before the call, so the load may be released before the second call gets to the
        // slot. The outcome is the same: it joins the running load or finds the finished
        // recognizer.
        issued = true;
        second = engine.dictationManager(package, models);
    });
    while (!issued) std::this_thread::yield();
    toolkit.releaseLoads();
    one.join();
    two.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(toolkit.loads().size(), 1u);
}

TEST_F(DictationSlotTest, RecognizesPhrasesOfAtLeastThreeTenthsOfASecond) {
    toolkit.respond([](std::span<const float>) {
        return std::vector<TimedWord>{{"Привіт.", 0, 0.4}, {"Як", 1.6, 1.8}, {"справи?", 1.8, 2.2}};
    });
    // At 16 kHz 0.3 s are 4'800 samples; one less gives an empty text without a recognition. The
    // counts add up over the cases, as they share the toolkit. Words are joined with spaces, and
    // the pause from 0.4 to 1.6 s does not split the text.
    const struct {
        std::size_t samples;
        const char* text;
        std::size_t recognitions;
    } cases[] = {{0, "", 0}, {4'799, "", 0}, {4'800, "Привіт. Як справи?", 1}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.samples);
        EXPECT_EQ(engine.transcribeDictation(std::vector<float>(test.samples), package, models), test.text);
        EXPECT_EQ(toolkit.recognitions().size(), test.recognitions);
    }
    // Loaded for the first phrase already, short as it was.
    EXPECT_EQ(toolkit.loads().size(), 1u);
}

TEST_F(DictationSlotTest, UnloadCleansUpAndTheNextPhraseLoadsAgain) {
    // Nothing is loaded yet, and unloading then has to do nothing.
    engine.unloadDictation();
    engine.transcribeDictation(std::vector<float>(4'800), package, models);
    engine.unloadDictation();
    EXPECT_EQ(toolkit.liveRecognizers(), 0u);
    engine.transcribeDictation(std::vector<float>(4'800), package, models);
    EXPECT_EQ(toolkit.loads().size(), 2u);
    // The recognizer stays loaded after a phrase, ready for the next.
    EXPECT_EQ(toolkit.liveRecognizers(), 1u);
}

TEST_F(DictationSlotTest, TheEngineCleansItsRecognizerUpWhenItGoes) {
    {
        SpeechEngine own({toolkit, files, converter});
        own.dictationManager(package, models);
    }
    EXPECT_EQ(toolkit.liveRecognizers(), 0u);
}

}  // namespace
}  // namespace tovira
