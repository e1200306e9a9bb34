/*
 * Picks the locale from the interface language first and the environment second, then builds the
 * calendar on it.
 */
#include "records/app_locale.h"

#include "base/environment.h"

#include <cstdlib>
#include <optional>

namespace tovira {
namespace {


// POSIX names a locale language[_territory][.codeset][@modifier]; ICU wants
// language_territory.
std::string userLocale(const Localized::Environment& environment) {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        std::optional<std::string> value = environment(name);
        // A variable set to an empty string counts as unset, and the search goes on.
        if (!value || value->empty()) continue;
        // Without a "." or "@" the search gives npos, and the whole value is kept.
        return value->substr(0, value->find_first_of(".@"));
    }
    return {};
}

std::string languageOf(const std::string& locale) { return locale.substr(0, locale.find_first_of("_-")); }

}  // namespace

std::string appLocale(const Localized& strings, const Localized::Environment& environment) {
    const bool runsInEnglish = strings.language() == "en" && strings.hasTranslations();
    if (!runsInEnglish) return "uk_UA";
    std::string user = userLocale(environment);
    // "uk_UA", "C" and an empty locale all fail this test and end in "en_US".
    if (languageOf(user) == "en") return user;
    return "en_US";
}

std::string appLocale() { return appLocale(Localized::current(), processEnvironment()); }

Calendar appCalendar() { return Calendar(appLocale(), Calendar::currentTimeZone()); }

}  // namespace tovira
