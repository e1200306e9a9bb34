/*
 * Drives the general settings tab through a view tree without a display: a test builds the tab,
 * presses controls by their visible labels, then reads back the stored default or the text shown.
 * The tab has to be shown before any lookup, because lookups read the tree that showing it
 * creates. For the login switch a scripted login item takes the fixture's place, with its next
 * status and error set beforehand, so the switch is compared with what the item reports and not
 * with what was clicked.
 */
#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "ui/settings/general_settings.h"

namespace tovira::testing {
namespace {

class GeneralSettingsTest : public SettingsTest {
protected:
    void showTab() {
        show([this] {
            return kit::View(GeneralSettings{.defaults = &defaults,
                                             .loginItem = &loginItem,
                                             .setAppearance = services.setAppearance});
        });
    }
    // A missing toggle is recorded as a failure and read as off, so the empty optional is never
    // dereferenced and the test goes on.
    bool isOn(const std::string& label) {
        const auto toggle = control(*tree, "toggle", label);
        EXPECT_TRUE(toggle) << label;
        return toggle && toggle->accessibilityValue() == "1";
    }
    // A click where the user sees the switch: at the trailing end of its row.
    void clickSwitch(const std::string& label) {
        const auto toggle = control(*tree, "toggle", label);
        // This leaves only the helper: after a missing toggle the calling test still runs its
        // remaining lines.
        ASSERT_TRUE(toggle) << label;
        const kit::Rect frame = toggle->frame();
        // For a row from x 20 to 580 and y 100 to 140 this clicks at (570, 120).
        tree->click({frame.maxX() - 10, frame.midY()});
        tree->update();
    }
};

TEST_F(GeneralSettingsTest, WithNothingStoredItShowsTheDefaults) {
    // Set before the tab is built, so that the login switch is on from its first showing.
    loginItem.setStatus(LoginItem::Status::enabled);
    showTab();
    const auto look = control(*tree, "button", "Авто");
    ASSERT_TRUE(look);
    EXPECT_TRUE(kit::contains(look->accessibilityTraits(), kit::AccessibilityTraits::selected));
    EXPECT_TRUE(shows(*tree, "Як у розмові"));
    EXPECT_TRUE(isOn("Відкривати Tovira під час входу в систему"));
    EXPECT_TRUE(isOn("Іконка на панелі"));
    EXPECT_TRUE(isOn("Звуки запису й підсумку"));
    EXPECT_TRUE(shows(*tree, "Тоді кнопка «Записати» на панелі готова одразу після ввімкнення комп'ютера."));
}

TEST_F(GeneralSettingsTest, SwitchesWriteTheirKeysAtOnceAndTheFooterFollows) {
    showTab();
    // Both switches start on with nothing stored, so one click on each has to store false.
    clickSwitch("Іконка на панелі");
    EXPECT_EQ(defaults.boolValue("showsMenuBarIcon"), false);
    EXPECT_TRUE(shows(*tree, "Без іконки Tovira відкривається з меню застосунків, а запис — у його вікні або Ctrl+R."));
    clickSwitch("Звуки запису й підсумку");
    EXPECT_EQ(defaults.boolValue("interfaceSounds"), false);
}

TEST_F(GeneralSettingsTest, TheLookIsStoredAndPutInPlaceWhenChosen) {
    showTab();
    EXPECT_TRUE(appearances.empty()) << "showing the tab changed the look";
    press("button", "Темна");
    EXPECT_EQ(defaults.stringValue("appearance"), "dark");
    press("button", "Авто");
    EXPECT_EQ(defaults.stringValue("appearance"), "auto");
    // The automatic look is stored as "auto" but handed on as no scheme at all, so the two presses
    // leave dark and then nullopt.
    EXPECT_EQ(appearances, (std::vector<std::optional<kit::ColorScheme>>{kit::ColorScheme::dark, std::nullopt}));
}

TEST_F(GeneralSettingsTest, TheSummaryLanguageIsChosenFromItsMenu) {
    showTab();
    std::optional<kit::MenuRequest> menu;
    // Kept in a local so that the handler is still attached when the press below asks for the
    // menu.
    const Connection shown = tree->menuRequested.connect([&](const kit::MenuRequest& request) { menu = request; });
    press("menu", "Як у розмові");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 3u);
    // The index counts from zero, so 2 picks the last of the three items.
    menu->choose({2});
    EXPECT_EQ(defaults.stringValue("summaryLanguage"), "en");
}

// A login item whose status after a change is what the test says.
class ScriptedLoginItem final : public LoginItem {
public:
    Status status() const override { return status_; }
    void registerItem() override { change(); }
    void unregisterItem() override { change(); }
    void openSettings() override { ++settingsOpened; }

    Status status_ = Status::notRegistered;
    Status after = Status::enabled;
    std::optional<LoginItemError> failure;
    int settingsOpened = 0;

private:
    // The status moves before the throw, so a failed change can still leave a new status behind.
    // The case with both an approval row and an error line depends on that order.
    void change() {
        status_ = after;
        if (failure) throw *failure;
    }
};

TEST_F(GeneralSettingsTest, TheLoginSwitchShowsWhatTheDesktopReportsAfterEachChange) {
    // One error serves both failing cases, and its description builds the text that every case
    // looks for, present or not.
    const LoginItemError denied(LoginItemError::Step::write, "/home/u/.config/autostart/tovira.desktop", EACCES);
    struct Case {
        LoginItem::Status after;
        std::optional<LoginItemError> failure;
        bool shownOn;
        bool approvalRow;
    };
    // In the second case the click asks for on, the write is denied and the item still reports
    // notRegistered: the switch reads off and the error line appears without an approval row. In
    // the last case both appear.
    const std::vector<Case> cases{
        {LoginItem::Status::enabled, std::nullopt, true, false},
        {LoginItem::Status::notRegistered, denied, false, false},
        {LoginItem::Status::requiresApproval, std::nullopt, false, true},
        {LoginItem::Status::requiresApproval, denied, false, true},
    };
    for (const Case& c : cases) {
        ScriptedLoginItem login;
        login.after = c.after;
        login.failure = c.failure;
        show([&] { return kit::View(GeneralSettings{.defaults = &defaults, .loginItem = &login}); });
        clickSwitch("Відкривати Tovira під час входу в систему");
        EXPECT_EQ(isOn("Відкривати Tovira під час входу в систему"), c.shownOn);
        // Comparing with has_value checks both directions: the line is there with an error and
        // gone without one.
        EXPECT_EQ(shows(*tree, "Не вдалося змінити: " + denied.description()), c.failure.has_value());
        const auto open = control(*tree, "button", "Відкрити");
        ASSERT_EQ(open.has_value(), c.approvalRow);
        if (open) {
            open->press();
            EXPECT_EQ(login.settingsOpened, 1);
        }
        // The tree's root closure refers to this round's login item, so the tree has to go before
        // that local does.
        tree.reset();
    }
}

}  // namespace
}  // namespace tovira::testing
