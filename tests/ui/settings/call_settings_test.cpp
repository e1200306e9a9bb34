/*
 * Checks the settings for offering to record calls, first as a section on its own and then inside
 * the whole settings window. For the section, the bindings read and write two plain members of the
 * test class, so a press shows up there and a change to a member shows after the next showSection.
 * The last test goes through the fixture's workspace and watcher instead, and reads the outcome
 * from the watcher.
 */
#include <gtest/gtest.h>

#include <set>

#include "settings_fixture.h"
#include "ui/settings/call_settings.h"

namespace tovira::testing {
namespace {

class CallSettingsTest : public SettingsTest {
protected:
    void showSection(std::vector<CallAppItem> apps, bool readsTitles = false) {
        show([this, apps, readsTitles] {
            return kit::View(CallSettings{
                .offers = kit::Binding<bool>([this] { return offers; }, [this](const bool& on) { offers = on; }),
                .apps = apps,
                .readsTitles = readsTitles,
                .isOn =
                    [this](const std::string& id) {
                        // The set holds what is switched off, so the binding inverts it: turning a
                        // row on erases its id, turning it off inserts it.
                        return kit::Binding<bool>([this, id] { return !disabled.contains(id); },
                                                  [this, id](const bool& on) {
                                                      if (on) {
                                                          disabled.erase(id);
                                                      } else {
                                                          disabled.insert(id);
                                                      }
                                                  });
                    }});
        });
    }
    bool offers = true;
    // Zoom starts switched off, which gives the tests a row of each value: "0" for Zoom, "1" for
    // any id not in the set.
    std::set<std::string> disabled{"us.zoom.xos"};
};

const std::string firstSentence =
    "Tovira бачить лише, які застосунки користуються мікрофоном, і нічого не слухає, доки ви не натиснете «Записати».";

TEST_F(CallSettingsTest, WithoutApplicationsOnlyTheOffersRowShows) {
    showSection({});
    EXPECT_TRUE(tree->findAll(kit::Query::kind("divider")).empty());
    EXPECT_EQ(tree->findAll(kit::Query::kind("toggle")).size(), 1u);
    EXPECT_TRUE(shows(*tree, firstSentence));
    showSection({}, true);
    EXPECT_TRUE(shows(*tree, firstSentence + " Щоб упізнати Meet чи Teams у браузері, читає назву його вікна."));
}

TEST_F(CallSettingsTest, RowsKeepTheirOwnSettingAndWaitForOffersToBeOn) {
    const std::vector<CallAppItem> apps{{"us.zoom.xos", "Zoom", "zoom"}, {"com.old.app", "Old", std::nullopt}};
    showSection(apps);
    EXPECT_EQ(tree->findAll(kit::Query::kind("divider")).size(), 1u);
    // An application seen once but gone from the machine has the dashed symbol.
    EXPECT_EQ(tree->findAll(kit::Query::kind("image")).size(), 2u);
    EXPECT_EQ(control(*tree, "toggle", "Zoom")->accessibilityValue(), "0");
    EXPECT_EQ(control(*tree, "toggle", "Old")->accessibilityValue(), "1");
    press("toggle", "Zoom");
    EXPECT_FALSE(disabled.contains("us.zoom.xos"));

    // Set behind the view's back, so the section is shown again to pick it up.
    offers = false;
    showSection(apps);
    // A disabled toggle refuses the press, and the set stays as it was. Zoom still reads "1" from
    // the earlier press: turning offers off leaves each row's own value alone.
    EXPECT_FALSE(control(*tree, "toggle", "Old")->press());
    EXPECT_FALSE(disabled.contains("com.old.app"));
    EXPECT_EQ(control(*tree, "toggle", "Zoom")->accessibilityValue(), "1");
}

TEST_F(SettingsTest, TheRecordingTabListsTheInstalledCallApplicationsAndSwitchesThemInTheWatcher) {
    workspace.install("us.zoom.xos", "Zoom", "zoom");
    showWindow({600, 3000});
    selectTab("Запис");
    // Work waiting on the main queue runs before the tree is updated, so that the rows pressed
    // next reflect it.
    main.drain();
    tree->update();
    press("toggle", "Zoom");
    EXPECT_TRUE(watcher.disabledApps()->contains("us.zoom.xos"));
    press("toggle", "Пропонувати запис, коли починається дзвінок");
    EXPECT_FALSE(watcher.isEnabled().get());
    EXPECT_FALSE(control(*tree, "toggle", "Zoom")->isEnabled());
}

}  // namespace
}  // namespace tovira::testing
