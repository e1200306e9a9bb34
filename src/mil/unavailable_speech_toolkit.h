#pragma once

#include "platform/speech_toolkit.h"

namespace tovira {

// The speech toolkit on Linux. The pinned speech packages hold models
// compiled for another platform's neural engine, and nothing here runs
// them: every load fails with SpeechToolkitError::modelsUnsupported, which
// is what the user then reads. With no models there is no recognizer, so
// the other operations are never reached.
class UnavailableSpeechToolkit final : public SpeechToolkit {
public:
    std::unique_ptr<SpeechModels> loadModels(const std::filesystem::path& folder, SpeechModelVersion version) override;
    // A std::logic_error: no models of this toolkit exist.
    std::unique_ptr<SpeechRecognizer> makeRecognizer(std::unique_ptr<SpeechModels> models) override;
    // No words: no recognition of this toolkit exists.
    std::vector<TimedWord> timedWords(const SpeechRecognition& recognition) const override;
};

}  // namespace tovira
