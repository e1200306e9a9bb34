/*
 * Runs the file reading and the engine calls as background tasks, each belonging to an operation
 * held in a list until its completion on the main thread. A recognition passes through two tasks,
 * first reading the samples, then transcribing them under a lease on the model package; a preload
 * needs only the second kind of step, and an unload takes no lease. Completions hold their
 * operation weakly and stop short of touching leases or the list once it is gone.
 */
#include "dictation/dictation_recognizer.h"

#include <exception>
#include <utility>

#include "models/local_ai_error.h"
#include "models/model_purpose.h"
#include "speech/read_samples.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// The whole phrase as the recognizer takes it: 16 kHz mono samples from the
// start of the file to its end.
std::vector<float> phraseSamples(const SpeechEngine::Layers& layers, const fs::path& audio) {
    // The length divided by the rate gives the seconds to read: 48,000 at a rate of 16,000 is 3. A
    // rate of zero leaves 0 instead of dividing by it. The inner block destroys this reader before
    // readSamples is given the same file.
    double duration = 0;
    {
        const std::unique_ptr<AudioFileReader> reader = layers.files.openForReading(audio, SampleKind::float32, false);
        const double rate = reader->fileSettings().sampleRate;
        if (rate > 0) duration = static_cast<double>(reader->length()) / rate;
    }
    return readSamples(layers.files, layers.converter, audio, 0, duration);
}

}  // namespace

DictationRecognizer::DictationRecognizer(ModelManager& models, MainQueue& main, SpeechEngine::Layers speech)
    : models_(models), main_(main), layers_(speech), engine_(speech, SpeechEngine::defaultCutSearchSeconds) {}

DictationRecognizer::~DictationRecognizer() {
    for (const std::shared_ptr<Operation>& operation : operations_) {
        // Each task waits for its work; the completions that would have
        // given the leases back never come.
        operation->reading = {};
        operation->recognition = {};
        operation->loading = {};
        // Comes after the tasks are cleared, because until then the engine may still be using the
        // leased package. An operation without a lease passes through unchanged.
        giveBack(*operation);
    }
    operations_.clear();
}

void DictationRecognizer::recognize(const fs::path& audio, TextCompletion done) {
    const std::shared_ptr<Operation> operation = begin();
    // The operation owns this task, so its completion keeps only a weak pointer to it; a shared
    // one would make a cycle. The path is captured by value because the caller's reference may be
    // gone when the work runs.
    operation->reading = Task<std::vector<float>>(
        main_, [layers = layers_, audio](const CancelToken&) { return phraseSamples(layers, audio); },
        [this, handle = std::weak_ptr<Operation>(operation), done](TaskResult<std::vector<float>> samples) {
            // Locking also keeps the operation alive while end takes it off the list.
            const std::shared_ptr<Operation> operation = handle.lock();
            if (!operation) return;
            if (!samples.succeeded()) {
                end(operation);
                done(TaskResult<std::string>::failure(samples.error()));
                return;
            }
            transcribe(operation, samples.value(), done);
        });
}

void DictationRecognizer::transcribe(const std::shared_ptr<Operation>& operation, std::vector<float> samples,
                                     TextCompletion done) {
    fs::path folder;
    try {
        // The package is chosen only now, after the reading, so a failed read has no lease to
        // return. When lease throws, nothing has been recorded as leased and ending the operation
        // is enough.
        folder = lease(*operation);
    } catch (...) {
        end(operation);
        done(TaskResult<std::string>::failure(std::current_exception()));
        return;
    }
    operation->recognition = Task<std::string>(
        main_,
        [this, samples = std::move(samples), package = *operation->leased, folder](const CancelToken&) {
            return engine_.transcribeDictation(samples, package, folder);
        },
        [this, handle = std::weak_ptr<Operation>(operation), done](TaskResult<std::string> text) {
            const std::shared_ptr<Operation> operation = handle.lock();
            if (!operation) return;
            // The lease, the list and the loaded flag are all settled before `done` runs, so a
            // callback that starts another call or asks isLoaded sees the final state. A failed
            // recognition leaves the flag as it was.
            giveBack(*operation);
            end(operation);
            if (text.succeeded()) isLoaded_ = true;
            done(std::move(text));
        });
}

void DictationRecognizer::preloadModel(LoadCompletion done) {
    const std::shared_ptr<Operation> operation = begin();
    fs::path folder;
    try {
        folder = lease(*operation);
    } catch (...) {
        end(operation);
        if (done) done(TaskResult<void>::failure(std::current_exception()));
        return;
    }
    // The manager returned by the engine is dropped: the call is made for its effect of loading
    // the model.
    operation->loading = Task<void>(
        main_,
        [this, package = *operation->leased, folder](const CancelToken&) { engine_.dictationManager(package, folder); },
        [this, handle = std::weak_ptr<Operation>(operation), done](TaskResult<void> loaded) {
            const std::shared_ptr<Operation> operation = handle.lock();
            if (!operation) return;
            giveBack(*operation);
            end(operation);
            if (loaded.succeeded()) isLoaded_ = true;
            if (done) done(std::move(loaded));
        });
}

// Goes through an operation like the other calls, so that the destructor waits for an unload still
// under way.
void DictationRecognizer::unloadModel(std::function<void()> done) {
    const std::shared_ptr<Operation> operation = begin();
    operation->loading = Task<void>(
        main_, [this](const CancelToken&) { engine_.unloadDictation(); },
        [this, handle = std::weak_ptr<Operation>(operation), done](TaskResult<void>) {
            if (const std::shared_ptr<Operation> operation = handle.lock()) end(operation);
            if (done) done();
        });
}

std::shared_ptr<DictationRecognizer::Operation> DictationRecognizer::begin() {
    operations_.push_back(std::make_shared<Operation>());
    return operations_.back();
}

void DictationRecognizer::end(const std::shared_ptr<Operation>& operation) { operations_.remove(operation); }

fs::path DictationRecognizer::lease(Operation& operation) {
    const std::optional<ModelPackage> package = models_.package(ModelPurpose::speech);
    if (!package) throw LocalAIError::notPrepared();
    // The lease is recorded only after acquire has returned; if that throws, giveBack will not
    // release something never taken.
    fs::path folder = models_.acquire(*package);
    operation.leased = *package;
    return folder;
}

// Clearing the record makes a second call harmless, so each lease is released once.
void DictationRecognizer::giveBack(Operation& operation) {
    if (!operation.leased) return;
    models_.release(*operation.leased);
    operation.leased.reset();
}

}  // namespace tovira
