#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main_queue.h"
#include "base/task.h"
#include "dictation/phrase_recognizer.h"
#include "models/model_manager.h"
#include "models/model_package.h"
#include "speech/speech_engine.h"

namespace tovira {

// Turns a recorded dictation phrase into text with the selected speech
// package, and keeps the recognizer of its own speech engine loaded between
// phrases. Its engine serves dictation alone, so a phrase is recognized
// while meetings are transcribed by other engines.
//
// Main thread only: calls, completions and `isLoaded` all live there. The
// phrase file is read and the engine is called in background tasks; use
// leases are taken and given back on the main thread, and every lease taken
// is given back before a completion reports.
class DictationRecognizer final : public PhraseRecognizer {
public:
    // `models` and the layers must outlive the recognizer.
    DictationRecognizer(ModelManager& models, MainQueue& main, SpeechEngine::Layers speech);
    // Waits for the work under way, drops its completions and gives its
    // leases back.
    ~DictationRecognizer() override;
    DictationRecognizer(const DictationRecognizer&) = delete;
    DictationRecognizer& operator=(const DictationRecognizer&) = delete;

    // True once a preload or a recognition has finished with the model
    // loaded. Only the controller sets it back, to false, right before it
    // unloads.
    bool isLoaded() const override { return isLoaded_; }
    void setIsLoaded(bool loaded) override { isLoaded_ = loaded; }

    // The text heard in the phrase file, untrimmed and possibly empty. Fails
    // with what reading the file throws, LocalAIError notPrepared when no
    // speech package is selected, what the lease and the engine throw.
    void recognize(const std::filesystem::path& audio, TextCompletion done) override;
    // Loads the model ahead of the first phrase; a recognition never waits
    // for it to have succeeded.
    void preloadModel(LoadCompletion done = {}) override;
    // Frees the model; `done` runs once it is freed.
    void unloadModel(std::function<void()> done = {}) override;

private:
    // One call under way, kept until its completion has run.
    struct Operation {
        Task<std::vector<float>> reading;
        Task<std::string> recognition;
        Task<void> loading;
        // The package leased for the engine call, until it is given back.
        std::optional<ModelPackage> leased;
    };

    std::shared_ptr<Operation> begin();
    void end(const std::shared_ptr<Operation>& operation);
    // The selected speech package under a lease held by `operation`, and its folder.
    std::filesystem::path lease(Operation& operation);
    void giveBack(Operation& operation);
    void transcribe(const std::shared_ptr<Operation>& operation, std::vector<float> samples, TextCompletion done);

    ModelManager& models_;
    MainQueue& main_;
    SpeechEngine::Layers layers_;
    bool isLoaded_ = false;
    SpeechEngine engine_;
    // After the engine, so that the work using it ends before it goes.
    std::list<std::shared_ptr<Operation>> operations_;
};

}  // namespace tovira
