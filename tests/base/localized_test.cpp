/*
 * Small JSON tables are written into a temporary folder, a Localized object is built over them,
 * and the text it returns is compared. Source strings serve as their own keys, so a lookup without
 * a translation gives back the key, with arguments still inserted. The fixture's capturing sink
 * lets a test tell a quiet fallback from a reported failure. Later tests pick the language from
 * environment variables and swap the object that the free function localized() consults.
 */
#include "base/localized.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovira {
namespace {

class LocalizedTest : public ::testing::Test {
protected:
    // The table is written before the object is constructed, so the file is in place whenever it
    // gets read. Every call reuses en.json, which lets a loop swap the content on each pass.
    Localized english(std::string_view table) {
        folder.write("en.json", table);
        return Localized(folder.path(), "en", logger);
    }

    testing::TempDir folder;
    // Must stay above logger: members are initialized in declaration order, and logger copies this
    // pointer.
    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
    Logger logger{sink, "localized"};
};

TEST_F(LocalizedTest, WithoutATableTheKeyStands) {
    const Localized none;
    EXPECT_EQ(none.text("Готово"), "Готово");
    EXPECT_EQ(none.format("%lld с", {45}), "45 с");
    // Zero and one get no special treatment; each number is inserted as it is, with no plural
    // choice.
    EXPECT_EQ(none.format("%lld год %lld хв", {1, 0}), "1 год 0 хв");
    EXPECT_EQ(none.format("Зустріч %@ · %@", {"11 березня", std::string("14:05")}), "Зустріч 11 березня · 14:05");
    EXPECT_EQ(none.format("%lld с", {-3}), "-3 с");
}

TEST_F(LocalizedTest, TranslationsReplaceKeysWithTheirArguments) {
    // The json delimiter is needed because the last translation ends in a parenthesis followed by
    // a quote, which would close a plain raw string early.
    const Localized table = english(R"json({
        "Готово": "Ready",
        "%lld с": "%lld s",
        "Зустріч %@ · %@": "Meeting %@ · %@",
        "Крок %lld: %@": "%2$@ (step %1$lld)"
    })json");
    EXPECT_TRUE(table.hasTranslations());
    EXPECT_EQ(table.language(), "en");
    EXPECT_EQ(table.text("Готово"), "Ready");
    EXPECT_EQ(table.text("Скасовано"), "Скасовано");  // no translation
    EXPECT_EQ(table.format("%lld с", {45}), "45 s");
    EXPECT_EQ(table.format("Зустріч %@ · %@", {"March 11", "2:05 PM"}), "Meeting March 11 · 2:05 PM");
    // Positions follow the order of the call: 3 is argument 1 and "Models" is argument 2. The
    // translation prints argument 2 first, giving "Models (step 3)".
    EXPECT_EQ(table.format("Крок %lld: %@", {3, "Models"}), "Models (step 3)");
    EXPECT_EQ(table.format("%lld хв", {2}), "2 хв");
    // Two lookups above had no entry in the table, and neither may leave a log record.
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(LocalizedTest, FormatSpecifiers) {
    const Localized none;
    struct Case {
        std::string format;
        std::vector<std::string> texts;
        std::string expected;
    };
    // Whatever can't be filled is copied through unchanged: one text for two %@ fills only the
    // first, and %0$@ stays because positions start at 1. A doubled percent sign shrinks to one.
    const std::vector<Case> cases = {
        {"100%% готово", {}, "100% готово"},
        {"%2$@, %1$@", {"a", "b"}, "b, a"},
        {"%@ і %@", {"a"}, "a і %@"},       // nothing to insert: stays as written
        {"5% %s %", {}, "5% %s %"},         // not conversions of ours
        {"%0$@", {"a"}, "%0$@"},
        {"%@%@", {"а", "б"}, "аб"},
        {"%lld%%", {"7"}, "7%"},            // a text where a number was expected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string result;
        // The arguments are passed as a braced list, whose length is fixed at compile time, so the
        // vector is unpacked by size. A case with three texts would match no branch and leave
        // result empty.
        if (c.texts.empty()) result = none.format(c.format, {});
        if (c.texts.size() == 1) result = none.format(c.format, {c.texts[0]});
        if (c.texts.size() == 2) result = none.format(c.format, {c.texts[0], c.texts[1]});
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(none.format("%@ з %ld", {3, 7}), "3 з 7");
}

TEST_F(LocalizedTest, AnUnreadableTableIsReportedAndTreatedAsMissing) {
    // Three kinds of bad table: an object missing its closing brace, an array at the top level,
    // and a value that is a number instead of text.
    for (std::string_view content : {R"({"Готово": "Ready")", R"(["Готово"])", R"({"Готово": 1})"}) {
        SCOPED_TRACE(content);
        // Without this, the error recorded in an earlier pass would satisfy the log check of a
        // later one.
        sink->clear();
        const Localized table = english(content);
        EXPECT_FALSE(table.hasTranslations());
        EXPECT_EQ(table.text("Готово"), "Готово");
        EXPECT_TRUE(sink->contains(LogLevel::error, "en.json"));
    }
}

TEST_F(LocalizedTest, MissingTablesNeedNoFile) {
    // The folder stays empty here. A missing file, unlike an unreadable one, falls back to the key
    // without logging.
    EXPECT_EQ(Localized(folder.path(), "uk", logger).text("Готово"), "Готово");
    EXPECT_FALSE(Localized(folder.path(), "de", logger).hasTranslations());
    EXPECT_FALSE(Localized(folder.path(), "", logger).hasTranslations());
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(LocalizedTest, ThePlatformWordingStandsUnderEveryLanguage) {
    // The uk.json table acts as a base layer under every language. Since en.json lacks the longer
    // key, English shows the wording from uk.json rather than the raw key.
    folder.write("uk.json", R"({"Усе на цьому Mac": "Усе на цьому комп'ютері", "Готово": "Готово"})");
    folder.write("en.json", R"({"Готово": "Ready"})");
    for (std::string language : {"uk", "", "de", "en"}) {
        SCOPED_TRACE(language);
        const Localized table(folder.path(), language, logger);
        EXPECT_EQ(table.text("Усе на цьому Mac"), "Усе на цьому комп'ютері");
        EXPECT_EQ(table.text("Готово"), language == "en" ? "Ready" : "Готово");
    }
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(LocalizedTest, LanguageComesFromTheFirstSetVariable) {
    using Variables = std::map<std::string, std::string>;
    struct Case {
        Variables variables;
        std::string language;
    };
    // LC_ALL is consulted before LC_MESSAGES, then LANG, and an empty value counts as unset. C and
    // POSIX end the search with no language: LC_ALL=POSIX gives "" even though LANG names English.
    // Region, encoding and modifier are cut off, so "de_DE@euro" becomes "de".
    const std::vector<Case> cases = {
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "uk_UA.UTF-8"}}, "en"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE@euro"}, {"LANG", "en_US"}}, "de"},
        {{{"LANG", "uk_UA.UTF-8"}}, "uk"},
        {{{"LANG", "C.UTF-8"}}, ""},
        {{{"LC_ALL", "POSIX"}, {"LANG", "en_US.UTF-8"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // Absent variables give nullopt while set but empty ones give "", so both forms of unset
        // reach the code under test.
        Localized::Environment environment = [&](const std::string& name) -> std::optional<std::string> {
            auto found = c.variables.find(name);
            if (found == c.variables.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(Localized::languageFromEnvironment(environment), c.language);
    }
}

TEST_F(LocalizedTest, OverridesReplaceTheCurrentObjectAndNest) {
    const Localized outer = english(R"({"Готово": "Ready", "%lld с": "%lld s"})");
    const Localized inner;
    {
        Localized::Override first(outer);
        EXPECT_EQ(localized("Готово"), "Ready");
        EXPECT_EQ(localized("%lld с", 5), "5 s");
        {
            Localized::Override second(inner);
            EXPECT_EQ(localized("Готово"), "Готово");
        }
        // Comparing addresses shows that the end of the inner scope brings back the very same
        // object, not an equal copy.
        EXPECT_EQ(&Localized::current(), &outer);
    }
    EXPECT_NE(&Localized::current(), &outer);
}

}  // namespace
}  // namespace tovira
