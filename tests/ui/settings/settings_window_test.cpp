/*
 * Tests the settings window as a whole: its tabs, its size, what a screen reader reaches and what
 * survives a rebuild. The tab list and the memory limit are checked on plain values; the other
 * tests show the full window, move between tabs by pressing their titles and read the tree. The
 * trust test relies on the fake dictation telling its observers of a change, and on the fixture's
 * count of recording checks.
 */
#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "ui/kit/accessibility_reach.h"

namespace tovira::testing {
namespace {

using kit::AccessibilityTraits;

TEST_F(SettingsTest, TheSixTabsStandInTheirOrderWithTheirSymbols) {
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Загальні", "gearshape"}, {"Запис", "waveform"},       {"Диктовка", "mic"},
        {"Моделі", "cpu"},         {"Сховище", "internaldrive"}, {"Про Tovira", "info.circle"}};
    const std::vector<kit::Tab> tabs = window().tabs(kit::Binding<StorageValues>::constant({}));
    // Asserted before the loop, which indexes expected by the number of tabs.
    ASSERT_EQ(tabs.size(), expected.size());
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i].title, expected[i].first);
        EXPECT_EQ(tabs[i].symbol, expected[i].second);
    }
}

TEST(CanRunLargeTest, SixteenGibibytesInstalledIsTheLine) {
    // What the system reports of 16 GiB installed is a little less.
    const std::vector<std::pair<std::uint64_t, bool>> cases{
        {16ull << 30, true}, {(31ull << 29), true}, {15ull << 30, false}, {8ull << 30, false}, {64ull << 30, true}, {0, false}};
    // 31 << 29 is 15.5 GiB and still counts as large, while 15 GiB does not, so the limit lies
    // between the two. A reported size of 0 counts as too little.
    for (const auto& [memory, large] : cases) EXPECT_EQ(SettingsWindow::canRunLarge(memory), large) << memory;
}

TEST_F(SettingsTest, TheWindowOpensOnTheFirstTabAtItsFixedWidth) {
    showWindow();
    const auto general = control(*tree, "button", "Загальні");
    ASSERT_TRUE(general);
    EXPECT_TRUE(kit::contains(general->accessibilityTraits(), AccessibilityTraits::selected));
    EXPECT_TRUE(shows(*tree, "Вигляд"));
    EXPECT_EQ(tree->fittingSize().width, SettingsWindow::width);
}

// A screen reader reaches every control and marked view of every tab.
TEST_F(SettingsTest, EveryTabsMarkedViewsReachTheReader) {
    showWindow();
    for (const char* tab : {"Загальні", "Запис", "Диктовка", "Моделі", "Сховище", "Про Tovira"}) {
        selectTab(tab);
        // The views left out are joined into one text, so a failure prints which ones they are
        // next to the tab's name.
        EXPECT_EQ(kit::testing::joinedLines(kit::testing::unreachedByReader(*tree)), "") << tab;
    }
}

TEST_F(SettingsTest, TheHeightFollowsTheTabShown) {
    showWindow();
    const double general = tree->fittingSize().height;
    selectTab("Про Tovira");
    // Only a difference is asked for, not which tab is taller.
    EXPECT_NE(tree->fittingSize().height, general);
}

TEST_F(SettingsTest, ATrustChangeKeepsTheTabShownAndItsRunningCheck) {
    showWindow();
    selectTab("Запис");
    // Opening the tab makes the one check. The same count after the rebuild shows that the running
    // check was not replaced.
    EXPECT_EQ(checksMade, 1);
    // The fake starts without trust, so the footer that ends with reading the window's title must
    // not be there yet.
    EXPECT_FALSE(shows(*tree, "Tovira бачить лише, які застосунки користуються мікрофоном, і нічого не слухає, доки "
                              "ви не натиснете «Записати». Щоб упізнати Meet чи Teams у браузері, читає назву його "
                              "вікна."));
    dictation.setTrusted(true);
    tree->update();
    // Rebuilt: the footer now says titles are read, on the same tab, with the same check.
    EXPECT_TRUE(shows(*tree, "Tovira бачить лише, які застосунки користуються мікрофоном, і нічого не слухає, доки "
                             "ви не натиснете «Записати». Щоб упізнати Meet чи Teams у браузері, читає назву його "
                             "вікна."));
    EXPECT_EQ(checksMade, 1);

    selectTab("Диктовка");
    // Trust is taken away while another tab is open. The key's row still being there shows that
    // this rebuild kept its tab too.
    dictation.setTrusted(false);
    tree->update();
    EXPECT_TRUE(shows(*tree, "Клавіша"));
}

}  // namespace
}  // namespace tovira::testing
