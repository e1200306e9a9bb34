#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/language_recognizer.h"

namespace tovira {

// A recognizer that answers what the test says: a language for a given text,
// else the answer for every other text (none at first). Like a real one, it
// never answers a language outside the ones asked among; it then answers none.
// Every call is kept for the test to look at.
class FakeLanguageRecognizer final : public LanguageRecognizer {
public:
    struct Call {
        std::string text;
        std::vector<std::string> languages;
    };

    void answer(std::string text, std::optional<std::string> language) {
        std::lock_guard lock(mutex_);
        answers_[std::move(text)] = std::move(language);
    }
    void answerOtherwise(std::optional<std::string> language) {
        std::lock_guard lock(mutex_);
        otherwise_ = std::move(language);
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::optional<std::string> dominantLanguage(std::string_view text,
                                                std::span<const std::string_view> languages) const override {
        std::lock_guard lock(mutex_);
        calls_.push_back({std::string(text), std::vector<std::string>(languages.begin(), languages.end())});
        auto found = answers_.find(text);
        std::optional<std::string> language = found != answers_.end() ? found->second : otherwise_;
        const bool askedFor = language && std::find(languages.begin(), languages.end(), *language) != languages.end();
        return askedFor ? language : std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::optional<std::string>, std::less<>> answers_;
    std::optional<std::string> otherwise_;
    mutable std::vector<Call> calls_;
};

}  // namespace tovira
