/*
 * Combines the several signals behind an adapter into one connection. The new values are dropped,
 * so the callback learns only that something changed and must read the adapter again.
 */
#include "ui/onboarding/onboarding_adapters.h"

#include <utility>
#include <vector>

namespace tovira {

namespace {

// Several connections that end together.
template <class... Connections>
Connection joined(Connections&&... connections) {
    // The returned connection's closure shares this vector and so keeps its entries alive;
    // clearing it ends them together.
    auto kept = std::make_shared<std::vector<Connection>>();
    (kept->push_back(std::forward<Connections>(connections)), ...);
    return Connection([kept] { kept->clear(); });
}

}  // namespace

Connection ManagerOnboardingModels::observe(std::function<void()> changed) const {
    auto any = [changed](const auto&) { changed(); };
    return joined(models_.states().observe(any), models_.selectedSpeechID().observe(any),
                   models_.selectedSummaryID().observe(any));
}

Connection RecorderOnboardingStatus::observe(std::function<void()> changed) const {
    auto any = [changed](const auto&) { changed(); };
    return joined(recorder_.isStarting().observe(any), recorder_.startedAt().observe(any));
}

// The phase is watched for isListening(), so changes between other phases call back too.
Connection ControllerOnboardingDictation::observe(std::function<void()> changed) const {
    auto any = [changed](const auto&) { changed(); };
    return joined(dictation_.isEnabled().observe(any), dictation_.isTrusted().observe(any),
                  dictation_.key().observe(any), dictation_.phase().observe(any));
}

// Watches the same two keys that isEnabled() and key() read.
Connection StoredOnboardingDictation::observe(std::function<void()> changed) const {
    return joined(defaults_.observe("dictationEnabled", changed), defaults_.observe("dictationKey", changed));
}

}  // namespace tovira
