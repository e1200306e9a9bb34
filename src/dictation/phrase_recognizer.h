#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/task.h"

namespace tovira {

// What the dictation controller asks of the recognizer of its phrases (the
// speech model's, or a test's). Main thread only; completions run there.
class PhraseRecognizer {
public:
    using TextCompletion = std::function<void(TaskResult<std::string>)>;
    using LoadCompletion = std::function<void(TaskResult<void>)>;

    virtual ~PhraseRecognizer() = default;

    virtual bool isLoaded() const = 0;
    virtual void setIsLoaded(bool loaded) = 0;
    virtual void recognize(const std::filesystem::path& audio, TextCompletion done) = 0;
    virtual void preloadModel(LoadCompletion done = {}) = 0;
    virtual void unloadModel(std::function<void()> done = {}) = 0;
};

}  // namespace tovira
