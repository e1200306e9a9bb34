/*
 * Fills in the toolkit interface with no engine behind it: loading models and making a recognizer
 * both throw, while asking for timed words succeeds with an empty list.
 */
#include "mil/unavailable_speech_toolkit.h"

#include <stdexcept>

namespace tovira {

std::unique_ptr<SpeechModels> UnavailableSpeechToolkit::loadModels(const std::filesystem::path& folder,
                                                                   SpeechModelVersion) {
    // The error carries the folder the caller asked for.
    throw SpeechToolkitError::modelsUnsupported(folder);
}

std::unique_ptr<SpeechRecognizer> UnavailableSpeechToolkit::makeRecognizer(std::unique_ptr<SpeechModels>) {
    throw std::logic_error("no speech models can be loaded on this platform");
}

std::vector<TimedWord> UnavailableSpeechToolkit::timedWords(const SpeechRecognition&) const { return {}; }

}  // namespace tovira
