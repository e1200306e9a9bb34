/*
 * Checks how a summary's language is chosen and how a finished answer is compared with it, with a
 * scripted recognizer giving the verdicts. A test first stores verdicts with answer(), then runs
 * the function, and may then read calls() for the text and candidate languages that reached the
 * recognizer. The last test covers the prefix helpers, one of which sets how much of a
 * conversation is judged.
 */
#include "processing/summary_language.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_language_recognizer.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

class SummaryLanguageTest : public ::testing::Test {
protected:
    SummaryLanguageTest() {
        // The table is on disk before a Localized is built over the folder, so english finds it
        // whenever it reads.
        folder.write("en.json", R"({"Готово": "Ready"})");
        english = Localized(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "test"));
    }

    testing::TempDir folder;
    Localized english;
    const Localized ukrainian;
    FakeLanguageRecognizer recognizer;
};

TEST_F(SummaryLanguageTest, ResolvesFromTheSettingTheConversationAndTheInterface) {
    recognizer.answer("Добрий день", "uk");
    recognizer.answer("Добрый день", "ru");
    recognizer.answer("Good morning", "en");
    recognizer.answer("Dzień dobry", "pl");
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> setting;
        const Localized& interface;
        std::string language;
    };
    // A recognised setting wins over the text; otherwise the text decides, and the interface only
    // when there is no text or the verdict is a language such as Polish. The capitals case shows
    // this order: EN is ignored and the Ukrainian text gives uk, although the interface is
    // English.
    const std::vector<Case> cases = {
        {"the setting stands", "Добрий день", "en", ukrainian, "en"},
        {"the setting stands for Ukrainian too", "Good morning", "uk", english, "uk"},
        {"auto follows English", "Good morning", "auto", ukrainian, "en"},
        {"Russian counts as Ukrainian", "Добрый день", "auto", english, "uk"},
        {"Polish falls back to the interface", "Dzień dobry", "auto", english, "en"},
        {"Polish falls back to Ukrainian", "Dzień dobry", "auto", ukrainian, "uk"},
        {"nothing to judge, English interface", "", std::nullopt, english, "en"},
        {"nothing to judge", "", std::nullopt, ukrainian, "uk"},
        {"a setting in capitals is auto", "Добрий день", "EN", english, "uk"},
        {"an unknown setting is auto", "Good morning", "de", ukrainian, "en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveSummaryLanguage(recognizer, c.text, c.setting, c.interface), c.language) << c.name;
    }
}

TEST_F(SummaryLanguageTest, JudgesTheFirst4000CharactersAmongSevenLanguages) {
    std::string conversation;
    // Seven characters 900 times make 6300, past the limit. The first 4000 are 571 words with
    // their spaces (3997) and the letters "При".
    for (int i = 0; i < 900; ++i) conversation += "Привіт ";
    resolveSummaryLanguage(recognizer, conversation, std::nullopt, ukrainian);
    ASSERT_EQ(recognizer.calls().size(), 1u);
    EXPECT_EQ(recognizer.calls()[0].text, textPrefix(conversation, 4000));
    EXPECT_EQ(recognizer.calls()[0].languages, (std::vector<std::string>{"uk", "en", "ru", "pl", "de", "fr", "es"}));
    resolveSummaryLanguage(recognizer, conversation, "uk", ukrainian);
    EXPECT_EQ(recognizer.calls().size(), 1u);  // a set language asks nobody
}

TEST_F(SummaryLanguageTest, AnAnswerMatchesItsLanguageOrWhenNoneDominates) {
    recognizer.answer("Надіслати договір", "uk");
    recognizer.answer("Отправить письмо", "ru");
    recognizer.answer("Send the contract", "en");
    recognizer.answer("Wyślij umowę", "pl");  // outside the three: no verdict
    struct Case {
        std::string text;
        std::string language;
        bool matches;
    };
    // Russian text fails against Ukrainian here, whereas resolving a language counts it as
    // Ukrainian. Empty text and a Polish verdict match whatever is asked, so only a clear verdict
    // for another of the three languages rejects an answer.
    const std::vector<Case> cases = {
        {"Надіслати договір", "uk", true}, {"Надіслати договір", "en", false}, {"Отправить письмо", "uk", false},
        {"Отправить письмо", "en", false}, {"Send the contract", "en", true},  {"", "uk", true},
        {"Wyślij umowę", "en", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesSummaryLanguage(recognizer, c.text, c.language), c.matches) << c.text << " " << c.language;
    }
    EXPECT_EQ(recognizer.calls().back().languages, (std::vector<std::string>{"uk", "ru", "en"}));
}

TEST(TextPrefix, CutsByCharactersOrCodePointsOrEntries) {
    EXPECT_EQ(textPrefix("Привіт", 3), "При");
    EXPECT_EQ(textPrefix("ok", 5), "ok");
    EXPECT_EQ(textPrefix("ok", 0), "");
    EXPECT_EQ(textPrefix("й́ок", 1), "й́");  // a letter and a combining accent are one character
    EXPECT_EQ(scalarPrefix("й́ок", 1), "й");
    EXPECT_EQ(scalarPrefix("Привіт", 10), "Привіт");
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the b
    // would join \xfe.
    EXPECT_EQ(scalarPrefix("a\xff\xfe" "b", 2), "a\xff");  // a bad byte counts as one
    EXPECT_EQ(textPrefix(std::vector<std::int64_t>{4, 5, 6}, 2), (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(textPrefix(std::vector<std::int64_t>{4}, 2), (std::vector<std::int64_t>{4}));
}

}  // namespace
}  // namespace tovira
