#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovira {

// Which build of the speech models a package holds; the models of each are
// loaded their own way.
enum class SpeechModelVersion { v3, ultra };

// One token the recognizer heard, in seconds from the start of the samples
// it was given.
struct TokenTiming {
    std::string token;
    double start = 0;
    double end = 0;

    friend bool operator==(const TokenTiming&, const TokenTiming&) = default;
};

// One word, with any punctuation that follows it, in seconds from the start
// of the samples the recognizer was given.
struct TimedWord {
    std::string text;
    double start = 0;
    double end = 0;

    friend bool operator==(const TimedWord&, const TimedWord&) = default;
};

// What one recognition heard; possibly nothing.
struct SpeechRecognition {
    std::vector<TokenTiming> tokenTimings;
};

// The speech models of a package folder, loaded and not yet handed to a
// recognizer.
class SpeechModels {
public:
    virtual ~SpeechModels() = default;
};

// The decoder's state through one recognition; every recognition takes a
// fresh one.
class SpeechDecoderState {
public:
    virtual ~SpeechDecoderState() = default;
};

// A recognizer initialized with loaded models. It holds them until it is
// cleaned up (or destroyed). Usable from any thread, one call at a time.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;

    virtual std::unique_ptr<SpeechDecoderState> makeDecoderState() = 0;
    // Recognizes 32-bit float samples at 16 kHz, one channel, with a state
    // made by this recognizer. Throws what the toolkit fails with.
    virtual SpeechRecognition recognize(std::span<const float> samples, SpeechDecoderState& state) = 0;
    // Releases the models. Never fails; cleaning up again does nothing, and
    // recognizing afterwards is a std::logic_error.
    virtual void cleanUp() noexcept = 0;
};

// The speech-recognition toolkit: the operations the speech engine runs the
// models of a speech package through, in the order it uses them: load,
// make a recognizer, make a decoder state and recognize (on the recognizer),
// merge tokens into words, clean up (on the recognizer).
class SpeechToolkit {
public:
    virtual ~SpeechToolkit() = default;

    // Loads the models in `folder`, every option but the version at the
    // toolkit's default. Throws what the toolkit fails with.
    virtual std::unique_ptr<SpeechModels> loadModels(const std::filesystem::path& folder,
                                                     SpeechModelVersion version) = 0;
    // A recognizer of the toolkit's default configuration, initialized with
    // `models`, which it takes over.
    virtual std::unique_ptr<SpeechRecognizer> makeRecognizer(std::unique_ptr<SpeechModels> models) = 0;
    // The words of a recognition, each with its trailing punctuation, timed
    // like its tokens.
    virtual std::vector<TimedWord> timedWords(const SpeechRecognition& recognition) const = 0;
};

// The toolkit cannot run a package's speech models. The user reads the
// description; what() reads the same.
class SpeechToolkitError : public std::runtime_error {
public:
    enum class Kind {
        // The package's models are built for another platform's hardware.
        modelsUnsupported,
        // A model file cannot be read, or its program cannot be run: what
        // and where is in the description.
        modelInvalid,
    };

    static SpeechToolkitError modelsUnsupported(const std::filesystem::path& folder);
    // `file` is the model file at fault; `detail` names what in it.
    static SpeechToolkitError modelInvalid(const std::filesystem::path& file, const std::string& detail);

    Kind kind() const { return kind_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::string description() const;

private:
    SpeechToolkitError(Kind kind, std::filesystem::path folder, const std::string& description);

    Kind kind_;
    std::filesystem::path folder_;
    std::string description_;
};

}  // namespace tovira
