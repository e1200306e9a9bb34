/*
 * Runs tables of stored settings through two decisions: which colour scheme is forced and whether
 * the first-run tour shows. Each row fills its own Defaults, and an empty optional leaves the key
 * unset, so a missing value is tested apart from a stored one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_appearance.h"
#include "app/tovira_app.h"
#include "base/defaults.h"

namespace tovira {
namespace {

TEST(AppAppearanceTest, OnlyLightAndDarkForceALook) {
    struct Row {
        std::optional<Json> stored;
        std::optional<kit::ColorScheme> scheme;
    };
    // Matching is exact: "Dark" with a capital, an unknown word and a value that is no string all
    // force nothing, just as an unset key does.
    const std::vector<Row> rows{
        {std::nullopt, std::nullopt},
        {Json("auto"), std::nullopt},
        {Json("light"), kit::ColorScheme::light},
        {Json("dark"), kit::ColorScheme::dark},
        {Json("Dark"), std::nullopt},
        {Json("sepia"), std::nullopt},
        {Json(true), std::nullopt},
    };
    for (const Row& row : rows) {
        Defaults defaults;
        if (row.stored) defaults.set(appearanceKey, *row.stored);
        EXPECT_EQ(colorScheme(storedAppearance(defaults)), row.scheme);
    }
    for (AppAppearance appearance : {AppAppearance::automatic, AppAppearance::light, AppAppearance::dark}) {
        EXPECT_EQ(appAppearance(text(appearance)), appearance);
    }
}

TEST(ShowsOnboardingTest, OnlyAFirstRunShowsTheTour) {
    struct Row {
        std::optional<bool> onboardingDone;
        std::optional<bool> recordingSetupShown;
        bool shows;
    };
    // The tour shows only when neither flag is true: false and false shows it, while an unset
    // first flag with a true second one does not.
    const std::vector<Row> rows{
        {std::nullopt, std::nullopt, true},   {true, std::nullopt, false}, {true, false, false},
        {std::nullopt, true, false},          {false, false, true},        {false, true, false},
    };
    for (const Row& row : rows) {
        Defaults defaults;
        if (row.onboardingDone) defaults.set("onboardingDone", Json(*row.onboardingDone));
        if (row.recordingSetupShown) defaults.set("recordingSetupShown", Json(*row.recordingSetupShown));
        // The message prints an unset flag as 0, so the first row and the false, false row read
        // alike when they fail.
        EXPECT_EQ(ToviraApp::showsOnboarding(defaults), row.shows)
            << row.onboardingDone.value_or(false) << " " << row.recordingSetupShown.value_or(false);
    }
}

}  // namespace
}  // namespace tovira
