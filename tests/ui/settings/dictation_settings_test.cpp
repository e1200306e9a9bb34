/*
 * Checks the dictation tab: its toggle, key menu and footer, its permission lines and its note
 * about a running recording. The view gets pointers to the fixture's dictation, permissions and
 * recorder, so a test changes those objects or the fake desktop behind them, updates the tree and
 * reads the text again. Time passes only through main.advance, which makes the once-a-second trust
 * check exact to test.
 */
#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "ui/settings/dictation_settings.h"

namespace tovira::testing {
namespace {

class DictationSettingsTest : public SettingsTest {
protected:
    void showTab() {
        show([this] {
            return kit::View(DictationSettings{.dictation = &dictation,
                                               .permissions = &permissions,
                                               .recorder = &recorder});
        });
        main.drain();
    }
    // Found by its opening word, since the rest changes with the chosen key. With no such text it
    // is empty, and the starts_with checks then fail.
    std::string footer() const {
        for (const kit::NodeRef& text : tree->findAll(kit::Query::kind("text"))) {
            if (text.text().starts_with("Утримуйте ")) return text.text();
        }
        return "";
    }
    // The trailing element of the permission line titled `title`: what it says.
    bool allowed(const std::string& title) {
        // Both permission lines can say the same word, so the match goes by height: the word's
        // middle must lie less than 20 from the bottom edge of the title.
        const auto line = tree->find(kit::Query::text(title));
        EXPECT_TRUE(line) << title;
        for (const kit::NodeRef& text : tree->findAll(kit::Query::text("Дозволено"))) {
            if (line && std::abs(text.frame().midY() - line->frame().maxY()) < 20) return true;
        }
        return false;
    }
};

TEST_F(DictationSettingsTest, TheKeyAndSoundsWaitForDictationToBeOn) {
    showTab();
    EXPECT_FALSE(control(*tree, "toggle", "Звук на початку й наприкінці")->isEnabled());
    EXPECT_FALSE(control(*tree, "menu", "Правий Ctrl")->isEnabled());
    press("toggle", "Диктовка");
    EXPECT_TRUE(dictation.isEnabled());
    EXPECT_TRUE(control(*tree, "toggle", "Звук на початку й наприкінці")->isEnabled());
    EXPECT_TRUE(control(*tree, "menu", "Правий Ctrl")->isEnabled());
}

TEST_F(DictationSettingsTest, TheFooterNamesTheChosenKey) {
    dictation.setEnabled(true);
    showTab();
    EXPECT_TRUE(footer().starts_with("Утримуйте правий Ctrl, говоріть")) << footer();
    std::optional<kit::MenuRequest> menu;
    // The tree only announces the menu it wants shown; the test keeps the request and chooses from
    // it. The connection has to stay alive through the press, or the request would be lost.
    const Connection shown = tree->menuRequested.connect([&](const kit::MenuRequest& request) { menu = request; });
    press("menu", "Правий Ctrl");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[1].title, "Правий Alt");
    // Indexes start at 0, so 1 is the second item, the one whose title was just checked.
    menu->choose({1});
    tree->update();
    EXPECT_EQ(dictation.key(), DictationKey::rightOption);
    EXPECT_TRUE(footer().starts_with("Утримуйте правий Alt, говоріть")) << footer();
    EXPECT_NE(footer().find("Розпізнає цей комп'ютер"), std::string::npos) << footer();
    // What a Wayland session leaves out: the windows that are not on XWayland.
    EXPECT_NE(footer().find("у вікнах, що працюють у Wayland напряму, клавіша не діє і текст не з’являється"),
              std::string::npos)
        << footer();
}

TEST_F(DictationSettingsTest, TrustIsAskedOnceASecondWhileTheTabShows) {
    dictation.setEnabled(true);
    showTab();
    EXPECT_EQ(dictation.trustAsked, 1) << "the first pass runs at once";
    EXPECT_FALSE(allowed(accessibilityPermissionName()));
    // Only the X server gives it: the line says what it takes, and offers
    // no button that could do nothing.
    EXPECT_FALSE(control(*tree, "button", "Відкрити налаштування"));
    EXPECT_TRUE(tree->find(kit::Query::text("Потрібен сеанс X11")));

    dictation.desktopTrusts = true;
    // The two steps straddle the second: 0.5 is too early for another question, and 0.5 + 0.6 =
    // 1.1 is past it. Trust granted on the desktop is therefore seen only after the second step,
    // and listening starts then.
    main.advance(0.5);
    tree->update();
    EXPECT_FALSE(dictation.isTrusted()) << "asked again before a second passed";
    main.advance(0.6);
    tree->update();
    EXPECT_TRUE(dictation.isTrusted());
    EXPECT_EQ(dictation.listeningStarts, 1);
    EXPECT_TRUE(allowed(accessibilityPermissionName()));

    // Withdrawn, it is noticed too; with dictation off the monitors stay down.
    dictation.setEnabled(false);
    dictation.desktopTrusts = false;
    main.advance(1);
    tree->update();
    EXPECT_FALSE(dictation.isTrusted());
    EXPECT_EQ(dictation.listeningStarts, 1);

    // Gone with the tab.
    tree.reset();
    // Counted after the tree is gone, so that five more seconds must add nothing at all.
    const int asked = dictation.trustAsked;
    main.advance(5);
    EXPECT_EQ(dictation.trustAsked, asked);
}

TEST_F(DictationSettingsTest, TheMicrophoneLineAsksOnlyWhileNeverAsked) {
    using Authorization = Permissions::CaptureAuthorization;
    const std::vector<std::pair<Authorization, std::string>> cases{
        {Authorization::denied, "Відкрити налаштування"},
        {Authorization::restricted, "Відкрити налаштування"},
        {Authorization::notDetermined, "Дозволити"},
    };
    // The undecided case has to stay last: the press after the loop uses the button that its pass
    // leaves on screen.
    for (const auto& [authorization, button] : cases) {
        system.microphone = authorization;
        // The fake system is changed first and read again here, before the tab is shown with the
        // result.
        permissions.refresh();
        showTab();
        EXPECT_TRUE(control(*tree, "button", button)) << button;
        EXPECT_FALSE(allowed("Мікрофон"));
    }
    // Asked, and allowed in the prompt: the line follows without leaving the tab.
    press("button", "Дозволити");
    // The answer to the request comes back as work posted to the main queue, so the test waits for
    // it before updating the tree.
    ASSERT_TRUE(main.waitForPosted(30));
    tree->update();
    EXPECT_TRUE(allowed("Мікрофон"));
    // One request in total also proves that merely showing the tab in the three passes above asked
    // for nothing.
    EXPECT_EQ(system.microphoneRequests, 1);
}

TEST_F(DictationSettingsTest, ARecordingShowsItsNoteUnderThePermissions) {
    showTab();
    const std::string note = "Йде запис зустрічі: поки він триває, диктовка не працює.";
    EXPECT_FALSE(shows(*tree, note));
    startRecording();
    // Updating the tree is enough for the note to appear; the tab is not shown again.
    tree->update();
    EXPECT_TRUE(shows(*tree, note));
}

}  // namespace
}  // namespace tovira::testing
