/*
 * Runs recognition on a serial queue, both for whole files and for single phrases. The public
 * calls enter the queue and hand over to private steps that assume they are already on it. A file
 * is worked through window by window, each starting where the previous one was cut, and its
 * sentences are shifted from window time to file time. Phrases share one recognizer kept in the
 * slot, which is replaced when another folder is asked for and cleaned up with the engine.
 */
#include "speech/speech_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "models/local_ai_error.h"
#include "speech/quietest_cut_index.h"
#include "speech/read_samples.h"

namespace tovira {

SpeechEngine::SpeechEngine(Layers layers, double cutSearchSeconds)
    : layers_(layers), cutSearchSeconds_(cutSearchSeconds), queue_("Tovira.SpeechEngine") {}

SpeechEngine::~SpeechEngine() { unloadDictation(); }

std::shared_ptr<SpeechRecognizer> SpeechEngine::prepareManager(const ModelPackage& package,
                                                               const std::filesystem::path& folder,
                                                               const CancelToken& cancel) {
    return queue_.sync([&] { return prepare(package, folder, cancel); });
}

// Does not enter the queue itself, because prepareManager and slotRecognizer call it from work
// already running there.
std::shared_ptr<SpeechRecognizer> SpeechEngine::prepare(const ModelPackage& package,
                                                        const std::filesystem::path& folder,
                                                        const CancelToken& cancel) {
    cancel.check();
    if (package.purpose != ModelPurpose::speech || folder.empty()) throw LocalAIError::notPrepared();
    // Any variant other than "ultra" is loaded as v3.
    const SpeechModelVersion version = package.variant == "ultra" ? SpeechModelVersion::ultra : SpeechModelVersion::v3;
    std::shared_ptr<SpeechRecognizer> recognizer =
        layers_.toolkit.makeRecognizer(layers_.toolkit.loadModels(folder, version));
    // A cancellation during the load is noticed only here. The recognizer has not reached a caller
    // yet, so it has to be cleaned up on the spot.
    if (cancel.isCancelled()) {
        recognizer->cleanUp();
        throw CancellationError();
    }
    return recognizer;
}

SpeechRecognition SpeechEngine::hear(SpeechRecognizer& recognizer, std::span<const float> samples) {
    const std::unique_ptr<SpeechDecoderState> state = recognizer.makeDecoderState();
    return recognizer.recognize(samples, *state);
}

std::vector<TranscriptSegment> SpeechEngine::transcribeFile(const std::filesystem::path& file,
                                                            SpeechRecognizer& recognizer,
                                                            std::vector<TranscriptSegment> priorSegments,
                                                            std::optional<double> endTime, const Progress& progress,
                                                            double startTime, const CancelToken& cancel) {
    return queue_.sync([&] {
        double duration = 0;
        {
            // Opened only to measure the length; the block closes this reader before readSamples
            // opens the file for each window.
            const std::unique_ptr<AudioFileReader> reader =
                layers_.files.openForReading(file, SampleKind::float32, false);
            duration = static_cast<double>(reader->length()) / reader->fileSettings().sampleRate;
        }
        if (!std::isfinite(duration) || duration <= 0) throw LocalAIError::noAudio();

        const auto searchLength = static_cast<std::size_t>(std::max(0.0, cutSearchSeconds_) * speechSampleRate);
        // A start past the end becomes the duration, so the loop does not run; a negative one
        // becomes 0.
        double windowStart = startTime >= 0 ? std::min(startTime, duration) : 0;
        std::vector<TranscriptSegment> segments = std::move(priorSegments);
        while (duration - windowStart > 0.1) {
            cancel.check();
            // Tests the full window length, not the end of the file or the later cut. With an end
            // time of 650, a window from 290 runs (590), but one from 580 does not (880), even if
            // the file ends at 600.
            if (endTime && windowStart + windowSeconds > *endTime) break;
            const double windowEnd = std::min(duration, windowStart + windowSeconds);
            std::vector<float> samples = readSamples(layers_.files, layers_.converter, file, windowStart, windowEnd);
            // The samples cut off here are read again as the beginning of the next window. The
            // last window has no successor and is kept whole.
            if (windowEnd < duration) samples.resize(quietestCutIndex(samples, searchLength));
            if (samples.empty()) break;

            const SpeechRecognition recognition = hear(recognizer, samples);
            cancel.check();
            for (SpeechSentence& sentence : groupSentences(layers_.toolkit.timedWords(recognition))) {
                // Sentence times count from the start of the window. Ids follow the list, so after
                // two prior segments the first new one is 3.
                segments.push_back({.id = static_cast<std::int64_t>(segments.size()) + 1,
                                    .start = sentence.start + windowStart,
                                    .end = sentence.end + windowStart,
                                    .text = std::move(sentence.text)});
            }
            // Follows from the samples kept, not from the window's planned end: a window from 300
            // s cut at 4,640,000 samples lasts 290 s, and the next starts at 590.
            const double reached = windowStart + static_cast<double>(samples.size()) / speechSampleRate;
            if (progress) progress(segments, reached);
            windowStart = reached;
        }
        // Prior segments count as well: with any of them present, a file that adds nothing is not
        // an error.
        if (segments.empty() && !endTime) throw LocalAIError::noSpeech();
        return segments;
    });
}

std::shared_ptr<SpeechRecognizer> SpeechEngine::dictationManager(const ModelPackage& package,
                                                                 const std::filesystem::path& folder) {
    return queue_.sync([&] { return slotRecognizer(package, folder); });
}

std::shared_ptr<SpeechRecognizer> SpeechEngine::slotRecognizer(const ModelPackage& package,
                                                               const std::filesystem::path& folder) {
    // The queue runs one call at a time, so a load in progress is never
    // seen half done: a call that arrives meanwhile waits for it and then
    // finds its recognizer here.
    if (dictation_ && dictation_->directory == folder) return dictation_->recognizer;
    // Emptied before the load, so two dictation recognizers are not held by the slot at once and a
    // load that throws leaves no old one behind.
    emptySlot();
    const CancelToken slotLoad;
    std::shared_ptr<SpeechRecognizer> recognizer = prepare(package, folder, slotLoad);
    // Filled only once the load has succeeded, so a slot with a value always has a usable
    // recognizer.
    dictation_ = DictationSlot{folder, recognizer};
    return recognizer;
}

std::string SpeechEngine::transcribeDictation(std::span<const float> samples, const ModelPackage& package,
                                              const std::filesystem::path& folder) {
    return queue_.sync([&] {
        const std::shared_ptr<SpeechRecognizer> recognizer = slotRecognizer(package, folder);
        if (samples.size() < shortestPhraseSamples) return std::string();
        std::string text;
        for (const SpeechSentence& sentence : groupSentences(layers_.toolkit.timedWords(hear(*recognizer, samples)))) {
            if (!text.empty()) text += ' ';
            text += sentence.text;
        }
        return text;
    });
}

void SpeechEngine::unloadDictation() noexcept {
    try {
        queue_.sync([this] { emptySlot(); });
    } catch (...) {
        // Only the queue itself can fail here, and emptying the slot cannot;
        // a recognizer left behind is released with the engine.
    }
}

void SpeechEngine::emptySlot() noexcept {
    if (!dictation_) return;
    // The local pointer keeps the recognizer alive while the slot is reset, so the slot is already
    // empty when the clean-up runs. Anyone still holding the pointer from dictationManager then
    // holds a cleaned-up recognizer.
    const std::shared_ptr<SpeechRecognizer> recognizer = std::move(dictation_->recognizer);
    dictation_.reset();
    recognizer->cleanUp();
}

}  // namespace tovira
