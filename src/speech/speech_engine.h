#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/cancel_token.h"
#include "base/serial_queue.h"
#include "models/model_package.h"
#include "platform/audio_converter.h"
#include "platform/audio_file.h"
#include "platform/speech_toolkit.h"
#include "records/transcript_segment.h"
#include "speech/speech_sentence.h"

namespace tovira {

// Speech to text on the device, over the speech toolkit and the models of
// an installed speech package. A meeting's track is transcribed in windows
// of 300 s, each cut at a quiet moment near its end so that no word is split;
// a dictation phrase is recognized with a recognizer kept loaded in the
// engine's dictation slot.
//
// The engine serves one call at a time, on a serial queue of its own; every
// call blocks its caller until it is done, so it is made from a background
// task, never from the main thread. Each user makes its own engine, so a
// dictation can be recognized while a meeting is transcribed.
//
// The engine never asks the model manager for anything: its callers hold a
// use lease on the package whose folder they pass.
class SpeechEngine {
public:
    // The platform layers the engine reads audio and runs models through;
    // they must outlive it.
    struct Layers {
        SpeechToolkit& toolkit;
        AudioFile& files;
        AudioConverter& converter;
    };

    // The segments so far and the position reached, in seconds of the file.
    using Progress = std::function<void(const std::vector<TranscriptSegment>& segments, double position)>;

    static constexpr double windowSeconds = 300;
    static constexpr double defaultCutSearchSeconds = 20;
    // A dictation phrase shorter than 0.3 s holds no words worth recognizing.
    static constexpr std::size_t shortestPhraseSamples = 4'800;

    explicit SpeechEngine(Layers layers, double cutSearchSeconds = defaultCutSearchSeconds);
    // Cleans up the dictation recognizer, when one is loaded.
    ~SpeechEngine();
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;

    // How far back from the end of a window its cut is looked for.
    double cutSearchSeconds() const { return cutSearchSeconds_; }

    // A ready recognizer with the models of `package` from `folder`; the
    // caller cleans it up. Throws the LocalAIError notPrepared for a package
    // that is not a speech package or an empty folder, what the toolkit
    // throws, and CancellationError when cancelled before or after the load.
    std::shared_ptr<SpeechRecognizer> prepareManager(const ModelPackage& package, const std::filesystem::path& folder,
                                                     const CancelToken& cancel);

    // `priorSegments`, then the sentences of `file` from `startTime` on, as
    // segments numbered on from the prior ones, in seconds of the file, with
    // no speaker. With an `endTime`, only the whole windows that end by it
    // are transcribed. `progress` is called after every window.
    //
    // Throws the LocalAIError noAudio when the file has no positive
    // duration or its samples cannot be converted, noSpeech when nothing was
    // heard and no end time was given, what the audio file and the toolkit
    // throw, and CancellationError (checked before every window and after
    // every recognition). Nothing of a failed call is returned.
    std::vector<TranscriptSegment> transcribeFile(const std::filesystem::path& file, SpeechRecognizer& recognizer,
                                                  std::vector<TranscriptSegment> priorSegments,
                                                  std::optional<double> endTime, const Progress& progress,
                                                  double startTime, const CancelToken& cancel);

    // The dictation slot's recognizer for `folder`, loaded when the slot
    // holds none for that folder (a recognizer of another folder is cleaned
    // up first). A load that fails leaves the slot empty and is thrown, so
    // the next call loads again. The slot's loads are its own: a caller's
    // cancellation does not stop them.
    std::shared_ptr<SpeechRecognizer> dictationManager(const ModelPackage& package,
                                                       const std::filesystem::path& folder);

    // The text of one phrase of 16 kHz samples: its sentences joined with a
    // blank, empty when there are none. The slot's recognizer is loaded
    // first, even for a phrase too short to recognize, which gives the empty
    // text. Throws what dictationManager and the toolkit throw.
    std::string transcribeDictation(std::span<const float> samples, const ModelPackage& package,
                                    const std::filesystem::path& folder);

    // Empties the dictation slot and cleans its recognizer up. Never fails.
    void unloadDictation() noexcept;

private:
    struct DictationSlot {
        std::filesystem::path directory;
        std::shared_ptr<SpeechRecognizer> recognizer;
    };

    // The steps of the public calls, run on the queue.
    std::shared_ptr<SpeechRecognizer> prepare(const ModelPackage& package, const std::filesystem::path& folder,
                                              const CancelToken& cancel);
    std::shared_ptr<SpeechRecognizer> slotRecognizer(const ModelPackage& package, const std::filesystem::path& folder);
    void emptySlot() noexcept;
    // One recognition with a fresh decoder state.
    static SpeechRecognition hear(SpeechRecognizer& recognizer, std::span<const float> samples);

    Layers layers_;
    double cutSearchSeconds_;
    std::optional<DictationSlot> dictation_;  // touched on the queue only
    SerialQueue queue_;                       // last, so it stops before what its work uses goes
};

}  // namespace tovira
