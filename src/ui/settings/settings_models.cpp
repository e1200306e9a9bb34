/*
 * Joins readiness, speech selection and summary selection into one connection, so a view needs a
 * single observer.
 */
#include "ui/settings/settings_models.h"

#include <memory>
#include <utility>
#include <vector>

namespace tovira {

Connection ManagerSettingsModels::observe(std::function<void()> changed) const {
    auto any = [changed](const auto&) { changed(); };
    // Shared with the returned connection's closure, which clears all three together.
    auto kept = std::make_shared<std::vector<Connection>>();
    kept->push_back(models_.states().observe(any));
    kept->push_back(models_.selectedSpeechID().observe(any));
    kept->push_back(models_.selectedSummaryID().observe(any));
    return Connection([kept] { kept->clear(); });
}

}  // namespace tovira
