/*
 * Tests the dictation journal from its pure functions up to the live screen. Grouping and status
 * are checked as plain calls with a fixed noon and a UTC calendar, so titles such as today and
 * yesterday don't depend on when the test runs. The view tests either show a page built from given
 * days, with callbacks into the fixture, or show the whole journal over a store in a temporary
 * folder. After a press, a store change or a step of the queue, tree->update() has to run before
 * the new content is looked up.
 */
#include "ui/dictation/dictation_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/localized.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_workspace.h"
#include "support/temp_dir.h"
#include "ui/kit/kit_fixture.h"

namespace tovira {
namespace {

using kit::Query;

// Noon, 16 December 2026, UTC.
constexpr Date noon = Date::fromUnixSeconds(1'797'422'400);
constexpr double day = 86'400;

// Each call makes a new random id, so two entries with equal text are still told apart. Pass
// std::nullopt for an entry without an application.
Dictation entry(std::string text, Date date, std::optional<std::string> app = "Текстовий редактор") {
    return Dictation{.id = Uuid::random(), .date = date, .text = std::move(text), .appName = std::move(app),
                     .bundleID = "org.gnome.TextEditor", .duration = 2};
}

TEST(GroupByDayTest, KeepsTheEntriesThatMatchAndGroupsThemByDayNewestFirst) {
    const Calendar calendar{"uk_UA", "UTC"};
    const std::vector<Dictation> journal{
        entry("Привіт, світе", noon.adding(-60)),
        entry("Купити хліб", noon.adding(-3600), std::nullopt),
        entry("Зателефонувати мамі", noon.adding(-day), "Термінал"),
        entry("Старий запис", noon.adding(-20 * day)),
    };
    // The expected groups are ordered lists, so each case checks the order of days and of entries
    // as well as the matches. Twenty days before 16 December is Thursday, 26 November, which is
    // past the relative titles and gets a written date. Days with no matching entry leave no empty
    // group, and the upper-case query shows that case is ignored for Cyrillic too.
    const struct {
        std::string query;
        std::vector<std::pair<std::string, std::vector<std::string>>> days;
    } cases[] = {
        {"",
         {{"Сьогодні", {"Привіт, світе", "Купити хліб"}},
          {"Вчора", {"Зателефонувати мамі"}},
          {"Четвер, 26 листопада", {"Старий запис"}}}},
        {"ПРИВІТ", {{"Сьогодні", {"Привіт, світе"}}}},
        // Only the application's name matches; an entry without one never does.
        {"термінал", {{"Вчора", {"Зателефонувати мамі"}}}},
        {"редактор", {{"Сьогодні", {"Привіт, світе"}}, {"Четвер, 26 листопада", {"Старий запис"}}}},
        {"жодного", {}},
    };
    for (const auto& c : cases) {
        // Reduced to titles and texts, because the entries' random ids can't be written into the
        // expected values.
        std::vector<std::pair<std::string, std::vector<std::string>>> got;
        for (const DictationJournalPage::Day& group : groupByDay(journal, c.query, noon, calendar)) {
            got.push_back({group.title, {}});
            for (const Dictation& item : group.items) got.back().second.push_back(item.text);
        }
        EXPECT_EQ(got, c.days) << c.query;
    }
}

TEST(DictationJournalStatusTest, OffWhateverTheTrustThenThePermission) {
    using S = DictationJournalPage::Status;
    // The first argument is whether dictation is on, the second whether the permission is given.
    // The permission counts only once dictation is on.
    EXPECT_EQ(DictationJournal::status(false, false), S::off);
    EXPECT_EQ(DictationJournal::status(false, true), S::off);
    EXPECT_EQ(DictationJournal::status(true, false), S::needsAccessibility);
    EXPECT_EQ(DictationJournal::status(true, true), S::on);
}

class DictationJournalViewTest : public kit::testing::KitTest {
protected:
    // The journal screen is given no current date, so the fixture's clock must stand at noon for
    // entries just before it to be titled as today's.
    DictationJournalViewTest() { clock.setNow(noon); }

    void showJournal(std::string query = "") {
        show([this, query] {
            return kit::View(DictationJournal{.store = store,
                                              .query = query,
                                              .pasteboard = pasteboard,
                                              .workspace = workspace,
                                              .calendar = calendar});
        }, {900, 1200});
    }
    // Shows the page without the store. Whatever calendar, copy or remove the caller set is
    // replaced here. Removing only records the id, so the row stays on the page after its button
    // is pressed.
    void showPage(DictationJournalPage page) {
        page.calendar = &calendar;
        page.copy = [this](const std::string& text) { pasteboard.copyString(text); };
        page.remove = [this](const Uuid& id) { removed.push_back(id); };
        show([page] { return kit::View(page); }, {900, 1200});
    }
    bool has(const std::string& text) { return tree->find(Query::text(text)).has_value(); }

    testing::TempDir dir;
    Calendar calendar{"uk_UA", "UTC"};
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    // Declared after dir because members are built in order of declaration and destroyed in
    // reverse: the folder must exist before the store gets its path and must outlast it.
    DictationStore store{dir / "Dictations", Logger(nullptr, "dictation")};
    std::vector<Uuid> removed;
};

TEST_F(DictationJournalViewTest, TheHeaderNamesTheKeyAndTheCardTellsWhatIsMissing) {
    const std::string instruction =
        "Утримуйте %@, говоріть і відпустіть: текст з’явиться там, де курсор, у будь-якому застосунку.";
    const struct {
        DictationJournalPage::Status status;
        DictationKey key;
        std::string shown;
        std::optional<std::string> card;
    } cases[] = {
        {DictationJournalPage::Status::on, DictationKey::rightCommand, "правий Ctrl", std::nullopt},
        {DictationJournalPage::Status::off, DictationKey::rightOption, "правий Alt", "Диктовку вимкнено."},
        {DictationJournalPage::Status::needsAccessibility, DictationKey::rightCommand, "правий Ctrl",
         localized("Щоб Tovira чув клавішу в інших застосунках і вставляв текст, увімкніть його в Системних "
                   "параметрах → Приватність і безпека → %@.",
                   accessibilityPermissionName())},
    };
    for (const auto& c : cases) {
        showPage({.key = c.key, .status = c.status});
        EXPECT_TRUE(has("Диктовки"));
        EXPECT_TRUE(has(localized(instruction, c.shown)));
        // The card for dictation being off must be absent in the other two statuses, not merely
        // present in its own.
        EXPECT_EQ(has("Диктовку вимкнено."), c.card == "Диктовку вимкнено.");
        // Nothing on this desktop gives what is missing: no button offers to.
        EXPECT_FALSE(has("Відкрити налаштування"));
        if (c.card) EXPECT_TRUE(has(*c.card));
    }
    // The card says what is missing and what the user can do about it.
    const std::string card = cases[2].card.value_or("");
    // The literal in the table names neither XInput2 nor X11, so both words must come from what
    // localized() makes of it or from the permission name put into it.
    EXPECT_NE(card.find("XInput2"), std::string::npos) << card;
    EXPECT_NE(card.find("X11"), std::string::npos) << card;
}

TEST_F(DictationJournalViewTest, RowsCopyWithFeedbackAndDeleteByTheirEntry) {
    const Dictation first = entry("Привіт, світе", noon.adding(-60));
    Dictation second = entry("Не туди", noon.adding(-120), std::nullopt);
    // With no application and no insertion, this row has to show both fallbacks in one line.
    second.inserted = false;
    showPage({.days = groupByDay({first, second}, "", noon, calendar)});
    EXPECT_TRUE(has("11:59"));
    EXPECT_TRUE(has("Невідомий застосунок · не вставлено"));
    EXPECT_TRUE(has("Текстовий редактор"));

    // The rows come newest first, so index 0 is the entry from 11:59 and index 1 the one from
    // 11:58.
    const auto copies = tree->findAll(Query::label("Скопіювати текст"));
    ASSERT_EQ(copies.size(), 2u);
    copies[0].press();
    tree->update();
    EXPECT_EQ(pasteboard.text(), "Привіт, світе");
    EXPECT_EQ(pasteboard.items().size(), 1u);
    // Exactly one label changes: the feedback belongs to the pressed row, not to the whole page.
    EXPECT_EQ(tree->findAll(Query::label("Скопійовано")).size(), 1u);
    // The feedback must still be there after 1.4 seconds and be gone after 1.6. The queue is
    // advanced by hand, so the test doesn't really wait.
    queue.advance(1.4);
    tree->update();
    EXPECT_EQ(tree->findAll(Query::label("Скопійовано")).size(), 1u);
    queue.advance(0.2);
    tree->update();
    EXPECT_TRUE(tree->findAll(Query::label("Скопійовано")).empty());

    tree->findAll(Query::label("Видалити з журналу"))[1].press();
    // Comparing the whole vector proves that one press removes one entry, and that the id is that
    // of the row pressed.
    EXPECT_EQ(removed, std::vector<Uuid>{second.id});
}

TEST_F(DictationJournalViewTest, AnEntrysTextIsSelectableItsTimeAndApplicationAreNot) {
    showPage({.days = groupByDay({entry("Привіт, світе", noon.adding(-60))}, "", noon, calendar)});
    // Dereferences the found view directly, so the text asked for must already be on the page.
    const auto centre = [&](const std::string& text) {
        const kit::Rect f = tree->find(Query::text(text))->frame();
        return kit::Point{f.midX(), f.midY()};
    };
    EXPECT_FALSE(tree->isSelectableText(centre("11:59")));
    EXPECT_FALSE(tree->isSelectableText(centre("Текстовий редактор")));
    ASSERT_TRUE(tree->selectAll(centre("Привіт, світе")));
    EXPECT_EQ(tree->selectedText(), "Привіт, світе");
}

TEST_F(DictationJournalViewTest, TheScreenFollowsTheJournalAndTheSearch) {
    showJournal();
    EXPECT_TRUE(has("Тут з’являтимуться ваші диктовки: що, коли й у який застосунок вставлено. Звук не зберігається."));
    // Without a controller the page reads dictation off.
    EXPECT_TRUE(has("Диктовку вимкнено."));

    // Added while the screen is up: one update must be enough for it to follow the store, without
    // showing the journal again.
    store.addDictation(entry("Єдиний запис", noon.adding(-30)));
    tree->update();
    EXPECT_TRUE(has("Сьогодні"));
    EXPECT_TRUE(has("Єдиний запис"));

    tree->findAll(Query::label("Видалити з журналу")).at(0).press();
    tree->update();
    // Here the button works on the real store, so the entry itself is gone and the screen returns
    // to its empty message.
    EXPECT_TRUE(store.dictations()->empty());
    EXPECT_FALSE(has("Сьогодні"));
    EXPECT_TRUE(has("Тут з’являтимуться ваші диктовки: що, коли й у який застосунок вставлено. Звук не зберігається."));

    store.addDictation(entry("Єдиний запис", noon.adding(-30)));
    // The store holds one entry again, so an empty result comes from the search, which has a
    // message different from that of an empty journal.
    showJournal("нема такого");
    EXPECT_TRUE(has("Нічого не знайдено"));
    EXPECT_FALSE(has("Єдиний запис"));
}

}  // namespace
}  // namespace tovira
