/*
 * Simulates speech recognition with scripted words, failures and delays. Loaded models go into
 * makeRecognizer; its recognizer makes decoder states and turns samples into token timings, which
 * timedWords hands back as words. They share one state, whose mutex guards the records and the
 * script, and whose condition variable links held loads with the test that awaits or releases
 * them. Calls are logged before a scripted failure is thrown, except in makeRecognizer, which logs
 * only the recognizers it makes.
 */
#include "platform/fake/scripted_speech_toolkit.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace tovira {

struct ScriptedSpeechToolkit::State {
    mutable std::mutex mutex;
    // Serves two kinds of waiters, waitForLoads and held loads, so it is signalled with
    // notify_all; notify_one could wake the wrong one.
    mutable std::condition_variable changed;
    Responder responder;
    std::map<Operation, std::exception_ptr> failures;
    bool holding = false;
    std::vector<std::string> calls;
    std::vector<Load> loads;
    std::size_t made = 0;
    std::size_t cleanedUp = 0;
    std::vector<std::size_t> recognitions;

    // Throws the failure scripted for `operation`, once. Called with the lock held.
    void failIfScripted(Operation operation) {
        const auto failure = failures.find(operation);
        if (failure == failures.end()) return;
        // Copied first, because the erase destroys the stored pointer. Erasing before the throw is
        // what limits the failure to one call.
        const std::exception_ptr error = failure->second;
        failures.erase(failure);
        std::rethrow_exception(error);
    }
};

namespace {

// Holds no data; makeRecognizer recognizes it by its type.
class ScriptedModels final : public SpeechModels {};

class ScriptedDecoderState final : public SpeechDecoderState {
public:
    explicit ScriptedDecoderState(const void* maker) : owner(maker) {}
    // The recognizer that made this state, kept only to be compared by address.
    const void* owner;
    bool used = false;
};

}  // namespace

class ScriptedSpeechToolkit::Recognizer final : public SpeechRecognizer {
public:
    Recognizer(std::shared_ptr<State> state, std::size_t number) : state_(std::move(state)), number_(number) {}

    std::unique_ptr<SpeechDecoderState> makeDecoderState() override {
        std::lock_guard lock(state_->mutex);
        state_->calls.push_back("state " + std::to_string(number_));
        state_->failIfScripted(Operation::makeDecoderState);
        return std::make_unique<ScriptedDecoderState>(this);
    }

    SpeechRecognition recognize(std::span<const float> samples, SpeechDecoderState& given) override {
        Responder responder;
        {
            std::lock_guard lock(state_->mutex);
            state_->calls.push_back("recognize " + std::to_string(number_) + " " + std::to_string(samples.size()));
            // The checks of the caller come before the scripted failure, so a misused recognizer
            // or state leaves that failure waiting for the next proper call.
            if (cleanedUp_) throw std::logic_error("a recognizer that was cleaned up cannot recognize");
            auto* state = dynamic_cast<ScriptedDecoderState*>(&given);
            if (state == nullptr || state->owner != this) {
                throw std::logic_error("the decoder state belongs to another recognizer");
            }
            if (state->used) throw std::logic_error("a decoder state serves one recognition");
            // Set before the scripted failure can throw, so a recognition that fails still uses up
            // its state and is counted.
            state->used = true;
            state_->recognitions.push_back(samples.size());
            state_->failIfScripted(Operation::recognize);
            // Copied so that the responder runs after the lock is released and may itself call the
            // toolkit.
            responder = state_->responder;
        }
        SpeechRecognition recognition;
        // Calling an empty std::function would throw, so no responder means an empty recognition.
        if (!responder) return recognition;
        for (TimedWord& word : responder(samples)) {
            recognition.tokenTimings.push_back({std::move(word.text), word.start, word.end});
        }
        return recognition;
    }

    void cleanUp() noexcept override {
        std::lock_guard lock(state_->mutex);
        // Repeated calls do nothing, which keeps the count of cleaned up recognizers from
        // exceeding the number made.
        if (cleanedUp_) return;
        cleanedUp_ = true;
        ++state_->cleanedUp;
        state_->calls.push_back("clean up " + std::to_string(number_));
    }

private:
    std::shared_ptr<State> state_;
    std::size_t number_;
    bool cleanedUp_ = false;
};

ScriptedSpeechToolkit::ScriptedSpeechToolkit() : state_(std::make_shared<State>()) {}

ScriptedSpeechToolkit::~ScriptedSpeechToolkit() { releaseLoads(); }

void ScriptedSpeechToolkit::respond(Responder responder) {
    std::lock_guard lock(state_->mutex);
    state_->responder = std::move(responder);
}

void ScriptedSpeechToolkit::failNext(Operation operation, std::exception_ptr error) {
    std::lock_guard lock(state_->mutex);
    // A second failure set for the same operation before the first was thrown replaces it.
    state_->failures[operation] = std::move(error);
}

void ScriptedSpeechToolkit::holdLoads() {
    std::lock_guard lock(state_->mutex);
    state_->holding = true;
}

void ScriptedSpeechToolkit::releaseLoads() {
    {
        std::lock_guard lock(state_->mutex);
        state_->holding = false;
    }
    state_->changed.notify_all();
}

bool ScriptedSpeechToolkit::waitForLoads(std::size_t count, double timeoutSeconds) const {
    std::unique_lock lock(state_->mutex);
    // The condition is tested before any waiting, so loads that began earlier count and the call
    // can return at once.
    return state_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return state_->loads.size() >= count; });
}

std::vector<std::string> ScriptedSpeechToolkit::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::vector<ScriptedSpeechToolkit::Load> ScriptedSpeechToolkit::loads() const {
    std::lock_guard lock(state_->mutex);
    return state_->loads;
}

std::size_t ScriptedSpeechToolkit::liveRecognizers() const {
    std::lock_guard lock(state_->mutex);
    // Destroying a recognizer without cleanUp leaves it counted: three made and one cleaned up
    // give 2, whatever became of the other two.
    return state_->made - state_->cleanedUp;
}

std::vector<std::size_t> ScriptedSpeechToolkit::recognitions() const {
    std::lock_guard lock(state_->mutex);
    return state_->recognitions;
}

std::unique_ptr<SpeechModels> ScriptedSpeechToolkit::loadModels(const std::filesystem::path& folder,
                                                                SpeechModelVersion version) {
    std::unique_lock lock(state_->mutex);
    state_->calls.push_back("load " + folder.string() + (version == SpeechModelVersion::ultra ? " ultra" : " v3"));
    // Recorded and announced before the wait, so waitForLoads sees a load that is being held. The
    // wait gives up the mutex, which leaves the other methods usable meanwhile.
    state_->loads.push_back({folder, version});
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return !state_->holding; });
    // Looked up only after the hold ends, so a failure scripted while the load is held still
    // reaches it.
    state_->failIfScripted(Operation::loadModels);
    return std::make_unique<ScriptedModels>();
}

std::unique_ptr<SpeechRecognizer> ScriptedSpeechToolkit::makeRecognizer(std::unique_ptr<SpeechModels> models) {
    std::lock_guard lock(state_->mutex);
    // The cast of a null pointer is null, so missing models are refused like foreign ones.
    if (dynamic_cast<ScriptedModels*>(models.get()) == nullptr) {
        throw std::logic_error("a recognizer needs models this toolkit loaded");
    }
    state_->failIfScripted(Operation::makeRecognizer);
    // Counted after the scripted failure, so a failed attempt takes no number: if the first try
    // throws, the next recognizer is still number 1.
    ++state_->made;
    state_->calls.push_back("recognizer " + std::to_string(state_->made));
    return std::make_unique<Recognizer>(state_, state_->made);
}

std::vector<TimedWord> ScriptedSpeechToolkit::timedWords(const SpeechRecognition& recognition) const {
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back("words");
    state_->failIfScripted(Operation::timedWords);
    std::vector<TimedWord> words;
    for (const TokenTiming& token : recognition.tokenTimings) words.push_back({token.token, token.start, token.end});
    return words;
}

}  // namespace tovira
