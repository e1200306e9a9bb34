/*
 * Checks how the locale is derived from the loaded string table and the environment variables.
 * Tables are real JSON files written to a temporary folder, while the environment is a lookup
 * function over a map, so the cases don't depend on the machine's settings.
 */
#include "records/app_locale.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovira {
namespace {

class AppLocaleTest : public ::testing::Test {
protected:
    Localized table(std::string language, std::string_view content) {
        folder.write(language + ".json", content);
        return Localized(folder.path(), language, Logger(std::make_shared<CapturingLogSink>(), "test"));
    }

    static Localized::Environment environment(std::map<std::string, std::string> variables) {
        return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
            auto found = variables.find(name);
            // A missing name gives nullopt, whereas one mapped to "" comes back as an empty
            // string. The code under test has to treat both as unset.
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
    }

    testing::TempDir folder;
};

TEST_F(AppLocaleTest, UkrainianUnlessTheInterfaceRunsInEnglish) {
    const Localized english = table("en", R"({"Готово": "Ready"})");
    const Localized emptyEnglish = table("en", "{}");
    const Localized german = table("de", R"({"Готово": "Fertig"})");
    const Localized none;

    struct Case {
        const char* name;
        // A reference, so the tables above must stay declared before the cases.
        const Localized& strings;
        std::map<std::string, std::string> variables;
        std::string locale;
    };
    // The table decides first: without English translations the variables don't matter. Then the
    // first non-empty one of LC_ALL, LC_TIME and LANG counts. If its language is exactly "en", it
    // is used without encoding or modifier, so "en_IE@euro" gives "en_IE"; otherwise, as with
    // "eng_XX", the result is "en_US".
    const std::vector<Case> cases = {
        {"Ukrainian whatever the region", none, {{"LANG", "en_GB.UTF-8"}}, "uk_UA"},
        {"a table without translations", emptyEnglish, {{"LANG", "en_GB.UTF-8"}}, "uk_UA"},
        {"another language", german, {{"LANG", "de_DE.UTF-8"}}, "uk_UA"},
        {"English keeps the user's region", english, {{"LANG", "en_GB.UTF-8"}}, "en_GB"},
        {"English user of another language", english, {{"LANG", "de_DE.UTF-8"}}, "en_US"},
        {"LC_ALL first", english, {{"LC_ALL", "en_AU.UTF-8"}, {"LC_TIME", "de_DE"}, {"LANG", "en_GB"}}, "en_AU"},
        {"LC_TIME before LANG", english, {{"LC_TIME", "en_IE.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "en_IE"},
        {"an empty variable is unset", english, {{"LC_ALL", ""}, {"LANG", "en_CA.UTF-8"}}, "en_CA"},
        {"a modifier is dropped", english, {{"LANG", "en_IE@euro"}}, "en_IE"},
        {"language alone", english, {{"LANG", "en"}}, "en"},
        {"no locale", english, {}, "en_US"},
        {"the C locale", english, {{"LANG", "C.UTF-8"}}, "en_US"},
        {"a language that only starts like English", english, {{"LANG", "eng_XX"}}, "en_US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appLocale(c.strings, environment(c.variables)), c.locale);
    }
}

TEST_F(AppLocaleTest, TheProcessFollowsTheCurrentTable) {
    const Localized none;
    // Installs the table for this scope, so the calls without arguments find it. `none` is
    // declared first and therefore outlives the override.
    const Localized::Override strings(none);
    EXPECT_EQ(appLocale(), "uk_UA");
    EXPECT_EQ(appCalendar().locale(), "uk_UA");
}

}  // namespace
}  // namespace tovira
