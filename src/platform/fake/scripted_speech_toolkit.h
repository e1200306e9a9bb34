#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/speech_toolkit.h"

namespace tovira {

// A speech toolkit for tests: it hears the words a test scripts for the
// samples it is given, can fail at any operation, and writes down what was
// asked of it, in order: "load <folder> <v3|ultra>", "recognizer <n>" (the
// n-th made, from 1), "state <n>", "recognize <n> <sample count>", "words",
// "clean up <n>". Its tokens are whole words, so its word merger hands every
// token on as one word. Thread-safe.
//
// It checks its callers as the real toolkit would fail them: a decoder state
// serves one recognition of the recognizer that made it, and a recognizer
// cleaned up recognizes nothing (both std::logic_error).
class ScriptedSpeechToolkit final : public SpeechToolkit {
public:
    enum class Operation { loadModels, makeRecognizer, makeDecoderState, recognize, timedWords };

    // The words heard in `samples`, timed from their start.
    using Responder = std::function<std::vector<TimedWord>(std::span<const float> samples)>;

    struct Load {
        std::filesystem::path folder;
        SpeechModelVersion version = SpeechModelVersion::v3;
    };

    ScriptedSpeechToolkit();
    ~ScriptedSpeechToolkit() override;
    ScriptedSpeechToolkit(const ScriptedSpeechToolkit&) = delete;
    ScriptedSpeechToolkit& operator=(const ScriptedSpeechToolkit&) = delete;

    // What every recognition hears from now on; without a responder, nothing.
    void respond(Responder responder);
    // The next call of `operation` throws `error`; the calls after it work again.
    void failNext(Operation operation, std::exception_ptr error);
    template <class Error>
    void failNext(Operation operation, const Error& error) {
        failNext(operation, std::make_exception_ptr(error));
    }

    // Loads that begin from now on wait, once counted, until releaseLoads.
    void holdLoads();
    void releaseLoads();
    // Waits (really, for work on other threads) until `count` loads have
    // begun; false when `timeoutSeconds` pass first.
    bool waitForLoads(std::size_t count, double timeoutSeconds = 10) const;

    std::vector<std::string> calls() const;
    std::vector<Load> loads() const;
    // Made and not cleaned up: the recognizers that still hold models.
    std::size_t liveRecognizers() const;
    // The sample count of every recognition, in order.
    std::vector<std::size_t> recognitions() const;

    std::unique_ptr<SpeechModels> loadModels(const std::filesystem::path& folder, SpeechModelVersion version) override;
    std::unique_ptr<SpeechRecognizer> makeRecognizer(std::unique_ptr<SpeechModels> models) override;
    std::vector<TimedWord> timedWords(const SpeechRecognition& recognition) const override;

private:
    struct State;
    class Recognizer;

    std::shared_ptr<State> state_;  // shared with the recognizers, which may outlive the toolkit
};

}  // namespace tovira
