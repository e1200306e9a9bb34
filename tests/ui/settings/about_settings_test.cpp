/*
 * Checks what the about tab says and what its buttons open. Three tests call the static functions
 * of AboutSettings directly, two of them over a table of inputs and expected results. The other
 * two show the settings window through the SettingsTest fixture, select the tab by its title and
 * press buttons found by their text. Presses that open an address are recorded in the fixture's
 * opened list, which is compared in the order the presses were made.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_update_framework.h"
#include "settings_fixture.h"
#include "ui/settings/about_settings.h"

namespace tovira::testing {
namespace {

// Version and build fall back to a dash independently: with no version but build 7 the line reads
// "— (7)", so one missing value does not take the other with it.
TEST(AboutSettingsTest, TheVersionLineStandsInForWhatTheBuildDoesNotSay) {
    const std::vector<std::pair<AppVersion, std::string>> cases{
        {{"0.1.0", "7"}, "Версія 0.1.0 (7) · бета"},
        {{std::nullopt, "7"}, "Версія — (7) · бета"},
        {{std::nullopt, std::nullopt}, "Версія — (—) · бета"},
    };
    for (const auto& [version, line] : cases) EXPECT_EQ(AboutSettings::versionLine(version), line);
}

TEST(AboutSettingsTest, TheSupportSubjectIsPercentEncodedUtf8) {
    EXPECT_EQ(AboutSettings::supportMailURL("support@tovira.app"),
              "mailto:support@tovira.app?subject=Tovira%20%D0%B4%D0%BB%D1%8F%20Linux");
}

// A package with no state at all counts the same as a missing one. Every other state in the table
// lists it, even a download at 0.2 or a failure.
TEST(AboutSettingsTest, TheLegacySpeechPackageIsCreditedOnlyWhileItIsThere) {
    const std::vector<std::pair<std::optional<ModelReadiness>, bool>> cases{
        {std::nullopt, false},
        {ModelReadiness::missing(), false},
        {ModelReadiness::ready(), true},
        {ModelReadiness::downloading(0.2), true},
        {ModelReadiness::preparing(), true},
        {ModelReadiness::failed("x"), true},
    };
    for (const auto& [state, listed] : cases) {
        FakeSettingsModels models;
        if (state) models.setState("parakeet-tdt-0.6b-v3", *state);
        std::vector<std::string> ids;
        for (const ModelPackage& package : AboutSettings::creditedPackages(models)) ids.push_back(package.id);
        std::vector<std::string> expected{"parakeet-ultra", "gemma-4-e2b-4bit", "gemma-4-e4b-4bit"};
        // The legacy package belongs second, right after parakeet-ultra. The vectors compare in
        // order, so a credit in the wrong place fails as well.
        if (listed) expected.insert(expected.begin() + 1, "parakeet-tdt-0.6b-v3");
        EXPECT_EQ(ids, expected);
    }
}

TEST_F(SettingsTest, TheAboutTabOpensEachSourceAndTheMail) {
    showWindow();
    selectTab("Про Tovira");
    EXPECT_TRUE(shows(*tree, "Версія 0.1.0 (7) · бета"));
    EXPECT_TRUE(shows(*tree, "Усе обробляється на цьому комп'ютері. Звук, текст і підсумки нікуди не надсилаються."));
    const std::vector<kit::NodeRef> sources = tree->findAll(kit::Query::text("Джерело моделі"));
    ASSERT_EQ(sources.size(), 3u);
    for (const kit::NodeRef& source : sources) EXPECT_TRUE(source.press());
    press("button", "Написати в підтримку: support@tovira.app");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://huggingface.co/parakeet-ultra",
                                                "https://huggingface.co/gemma-4-e2b-4bit",
                                                "https://huggingface.co/gemma-4-e4b-4bit",
                                                AboutSettings::supportMailURL("support@tovira.app")}));
}

TEST_F(SettingsTest, OnlyABuildWithAnUpdaterOffersACheckAndTellsOfDailyChecks) {
    const std::string daily = "Нові версії Tovira перевіряє сам раз на день.";
    // Without an update feed the package manager brings new versions.
    showWindow();
    selectTab("Про Tovira");
    EXPECT_FALSE(control(*tree, "button", "Перевірити зараз"));
    EXPECT_FALSE(shows(*tree, daily));
    EXPECT_TRUE(shows(*tree, "Нові версії Tovira встановлює менеджер пакетів вашої системи."));

    FakeUpdateFramework framework;
    Updater withFeed(&framework, [] { return false; }, {});
    // Only the updater differs from the fixture's own settings, so the daily line and the button
    // can come from nothing else.
    SettingsWindow settings = window();
    settings.updater = &withFeed;
    show([settings] { return kit::View(settings); });
    selectTab("Про Tovira");
    EXPECT_TRUE(shows(*tree, daily));
    press("button", "Перевірити зараз");
    EXPECT_EQ(framework.checks, 1);
}

}  // namespace
}  // namespace tovira::testing
