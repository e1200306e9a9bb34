/*
 * Checks how a recognizer handles its package lease and its loaded model, from a request to its
 * callback and through failures, an unload and its own destruction. A test calls start() first,
 * which builds the model manager and then the recognizer on it, and hands over audio files written
 * for it. Results come back through a main queue that the test has to run, so the helpers pump it
 * until the callback has come. The scripted toolkit holds, fails and counts loads and
 * recognitions, and the tests compare those counts with the leases and isLoaded().
 */
#include "dictation/dictation_recognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/main_queue.h"
#include "models/local_ai_error.h"
#include "models/model_manager.h"
#include "platform/fake/scripted_speech_toolkit.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "dictation/speech_models.h"
#include "speech/speech_fixtures.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using Operation = ScriptedSpeechToolkit::Operation;

constexpr std::string_view speechID = testing::SpeechModels::speechID;
// Phrases are recorded at the tracks' rate.
constexpr double phraseRate = 48'000;

// Rethrowing gets at the type inside the pointer, which must hold an exception. An error of
// another type gives nullopt, equal to no case.
std::optional<LocalAIError::Case> localAIErrorOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalAIError& failure) {
        return failure.kind();
    } catch (...) {
        return std::nullopt;
    }
}

// The recognizer among real parts: a model manager over a speech package
// installed in a temporary folder, phrase files written there, the speech
// engine over a scripted toolkit. The main queue is a manual one; the
// background work is really waited for.
class DictationRecognizerTest : public ::testing::Test {
protected:
    DictationRecognizerTest() {
        // A sample beyond 0.02 in either direction counts as sound and gives three words, which
        // the recognizer joins into "Привіт. Як справи?"; a silent phrase gives none.
        toolkit.respond([](std::span<const float> samples) {
            const bool heard = std::any_of(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.02f; });
            if (!heard) return std::vector<TimedWord>{};
            return std::vector<TimedWord>{{"Привіт.", 0, 0.4}, {"Як", 0.5, 0.6}, {"справи?", 0.6, 0.9}};
        });
    }
    ~DictationRecognizerTest() override {
        recognizer.reset();
        speech.reset();
    }

    // The manager, with the speech package in its catalog and installed, or
    // with no speech package at all; then the recognizer.
    void start(bool withSpeechPackage = true) {
        // Comes before anything that uses the recognizer, the manager or the leases: their
        // pointers are null until here.
        speech = std::make_unique<testing::SpeechModels>(home.path(), main, withSpeechPackage);
        models = &speech->manager();
        recognizer =
            std::make_unique<DictationRecognizer>(*models, main, SpeechEngine::Layers{toolkit, files, converter});
    }

    fs::path packageFolder() const { return speech->packageFolder(); }

    // A phrase with speech in it, or without.
    fs::path phrase(double seconds, bool heard = true) {
        const fs::path file = home / ("Tovira-dictation-" + std::to_string(++phrases) + ".caf");
        std::vector<testing::Burst> bursts;
        if (heard) bursts.push_back({0, seconds});
        testing::writeTrack(files, file, seconds, bursts, phraseRate);
        return file;
    }

    // Runs the main queue, waiting for background work, until `done` holds.
    bool runUntil(const std::function<bool()>& done) {
        // Real time, not the manual clock: the background work waited for is not driven by that
        // clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        main.drain();
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            main.waitForPosted(0.05);
        }
        return true;
    }

    // Turns the callback into a return value. If it does not come in time, the expectation fails
    // the test and the caller gets a failure in place of a result.
    TaskResult<std::string> recognize(const fs::path& audio) {
        std::optional<TaskResult<std::string>> result;
        recognizer->recognize(audio, [&](TaskResult<std::string> text) { result = std::move(text); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(TaskResult<std::string>::failure(nullptr));
    }

    TaskResult<void> preload() {
        std::optional<TaskResult<void>> result;
        recognizer->preloadModel([&](TaskResult<void> loaded) { result = std::move(loaded); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(TaskResult<void>::failure(nullptr));
    }

    int leases() const { return speech->leases(); }

    testing::TempDir home;
    ManualClock clock;
    ManualMainQueue main{clock};
    MediaAudioFile files;
    SoxrAudioConverter converter;
    ScriptedSpeechToolkit toolkit;

    std::unique_ptr<testing::SpeechModels> speech;
    ModelManager* models = nullptr;
    std::unique_ptr<DictationRecognizer> recognizer;
    int phrases = 0;
};

TEST_F(DictationRecognizerTest, RecognizesAPhraseUnderALeaseItGivesBack) {
    start();
    // Holding the load stops the recognition halfway, where the lease is already taken and the
    // model is not yet loaded.
    toolkit.holdLoads();
    std::optional<TaskResult<std::string>> result;
    recognizer->recognize(phrase(1.0), [&](TaskResult<std::string> text) { result = std::move(text); });
    ASSERT_TRUE(runUntil([&] { return toolkit.waitForLoads(1, 0.01); }));
    EXPECT_EQ(leases(), 1);
    EXPECT_FALSE(recognizer->isLoaded());

    toolkit.releaseLoads();
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->value(), "Привіт. Як справи?");
    EXPECT_EQ(leases(), 0);
    EXPECT_TRUE(recognizer->isLoaded());
    // The whole phrase, at the recognizer's 16 kHz.
    ASSERT_EQ(toolkit.recognitions().size(), 1u);
    // One second at 48 kHz is 48,000 samples, which become 16,000 at a third of the rate; the 200
    // allowed either way is 12.5 ms.
    EXPECT_NEAR(double(toolkit.recognitions()[0]), 16'000, 200);
    EXPECT_EQ(toolkit.loads().at(0).folder, packageFolder());
}

TEST_F(DictationRecognizerTest, APhraseUnderThreeTenthsOfASecondIsEmptyButLoadsTheModel) {
    start();
    // Too short is a success with no text, not an error: 0.2 s is 3,200 samples at 16 kHz, and
    // they never reach the toolkit's recognition, though the model is loaded for them.
    const TaskResult<std::string> text = recognize(phrase(0.2));
    EXPECT_EQ(text.value(), "");
    EXPECT_TRUE(toolkit.recognitions().empty());
    EXPECT_EQ(toolkit.loads().size(), 1u);
    EXPECT_EQ(leases(), 0);
    EXPECT_TRUE(recognizer->isLoaded());
}

TEST_F(DictationRecognizerTest, TheFileIsReadBeforeThePackageIsLookedFor) {
    start(false);
    // Here both the file and the package are absent, so the kind of error tells which was looked
    // for first.
    const TaskResult<std::string> missing = recognize(home / "nothing.caf");
    EXPECT_THROW(missing.value(), AudioFileError);

    const TaskResult<std::string> unselected = recognize(phrase(1.0));
    EXPECT_EQ(localAIErrorOf(unselected.error()), LocalAIError::Case::notPrepared);
    EXPECT_TRUE(toolkit.loads().empty());
    EXPECT_FALSE(recognizer->isLoaded());
}

TEST_F(DictationRecognizerTest, ARefusedLeaseEndsTheRecognitionBeforeAnyLoad) {
    start();
    // The installed files no longer match the receipt.
    fs::remove(packageFolder() / "parakeet_vocab.json");
    const TaskResult<std::string> text = recognize(phrase(1.0));
    EXPECT_EQ(localAIErrorOf(text.error()), LocalAIError::Case::notPrepared);
    EXPECT_EQ(models->state(speechID), ModelReadiness::missing());
    EXPECT_EQ(leases(), 0);
    EXPECT_TRUE(toolkit.loads().empty());
}

TEST_F(DictationRecognizerTest, FailuresGiveTheLeaseBackAndLeaveTheModelUnloaded) {
    start();
    // The second case has to load before its recognition can fail, so it also shows that the
    // failed load before it did not spoil the recognizer.
    const struct {
        Operation operation;
        const char* what;
    } cases[] = {{Operation::loadModels, "no models"}, {Operation::recognize, "no recognition"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        toolkit.failNext(test.operation, std::runtime_error(test.what));
        const TaskResult<std::string> text = recognize(phrase(1.0));
        // value() rethrows the stored error; the same text means that the toolkit's own error came
        // through.
        try {
            text.value();
            ADD_FAILURE() << "recognized";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), test.what);
        }
        EXPECT_EQ(leases(), 0);
        // This holds for the second case too, where the load itself had succeeded.
        EXPECT_FALSE(recognizer->isLoaded());
    }
}

TEST_F(DictationRecognizerTest, APreloadKeepsTheModelForTheNextPhrase) {
    start();
    toolkit.failNext(Operation::loadModels, std::runtime_error("no models"));
    EXPECT_FALSE(preload().succeeded());
    EXPECT_FALSE(recognizer->isLoaded());
    EXPECT_EQ(leases(), 0);

    EXPECT_TRUE(preload().succeeded());
    EXPECT_TRUE(recognizer->isLoaded());
    EXPECT_EQ(leases(), 0);
    // The phrase finds the preloaded model; a load of its own would bring the count below to
    // three.
    EXPECT_EQ(recognize(phrase(1.0)).value(), "Привіт. Як справи?");
    EXPECT_EQ(toolkit.loads().size(), 2u) << "the failed load and the preload";
}

TEST_F(DictationRecognizerTest, APreloadWithoutASpeechPackageFailsNotPrepared) {
    start(false);
    EXPECT_EQ(localAIErrorOf(preload().error()), LocalAIError::Case::notPrepared);
    EXPECT_FALSE(recognizer->isLoaded());
}

TEST_F(DictationRecognizerTest, AfterAnUnloadTheNextPhraseLoadsAgain) {
    start();
    recognize(phrase(1.0));
    // The caller clears the flag before it asks for the unload, which is over only when the
    // callback runs.
    recognizer->setIsLoaded(false);
    bool unloaded = false;
    recognizer->unloadModel([&] { unloaded = true; });
    ASSERT_TRUE(runUntil([&] { return unloaded; }));
    // No live recognizer means that the model itself is gone, not just the flag.
    EXPECT_EQ(toolkit.liveRecognizers(), 0u);
    EXPECT_FALSE(recognizer->isLoaded());

    EXPECT_EQ(recognize(phrase(1.0)).value(), "Привіт. Як справи?");
    EXPECT_EQ(toolkit.loads().size(), 2u);
    EXPECT_TRUE(recognizer->isLoaded());
}

TEST_F(DictationRecognizerTest, GoingAwayMidRecognitionGivesTheLeaseBack) {
    start();
    toolkit.holdLoads();
    bool reported = false;
    recognizer->recognize(phrase(1.0), [&](TaskResult<std::string>) { reported = true; });
    ASSERT_TRUE(runUntil([&] { return toolkit.waitForLoads(1, 0.01); }));
    ASSERT_EQ(leases(), 1);

    // The load is let go before the recognizer is destroyed, so that no background work stays held
    // during the destruction.
    toolkit.releaseLoads();
    recognizer.reset();
    // Runs what the background work may have posted on its way out: none of it may report to a
    // caller whose recognizer is gone.
    main.drain();
    EXPECT_EQ(leases(), 0);
    EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace tovira
